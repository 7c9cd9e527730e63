# zlib as a static library over its sources (Debian source package zlib):
# Node's own executable exports zlib's symbols, and the module should run the
# zlib it was built and tested with rather than bind to the host's copy.
#
# Its library sources and options are those of the static libraries Debian
# made of the same sources before: on Linux zlib1g-dev's libz.a (Debian's
# rules: ./configure with -O3 -D_REENTRANT, -DUNALIGNED_OK on x86; configure
# adds -D_LARGEFILE64_SOURCE=1 and -DHAVE_HIDDEN and turns zconf.h's
# HAVE_UNISTD_H and HAVE_STDARG_H tests on, which the two definitions below
# do for every user of the headers); on Windows libz-mingw-w64-dev's libz.a
# (-O3 and zconf.h as it is).

set(ADDON_ZLIB_LIBRARY_SOURCES
  adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c gzwrite.c
  infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c)
addon_source_package(ADDON_ZLIB_SOURCE_DIR zlib zlib zlib.h zconf.h ${ADDON_ZLIB_LIBRARY_SOURCES})

list(TRANSFORM ADDON_ZLIB_LIBRARY_SOURCES PREPEND "${ADDON_ZLIB_SOURCE_DIR}/")
add_library(addon_zlib STATIC ${ADDON_ZLIB_LIBRARY_SOURCES})
target_include_directories(addon_zlib SYSTEM PUBLIC "${ADDON_ZLIB_SOURCE_DIR}")
target_compile_options(addon_zlib PRIVATE -O3)
if(NOT WIN32)
  target_compile_definitions(addon_zlib
    PUBLIC HAVE_UNISTD_H HAVE_STDARG_H
    PRIVATE _REENTRANT _LARGEFILE64_SOURCE=1 HAVE_HIDDEN)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
    target_compile_definitions(addon_zlib PRIVATE UNALIGNED_OK)
    # UNALIGNED_OK makes deflate's match search read 16-bit words at odd
    # addresses on purpose (x86 allows it); a sanitizer build keeps that code
    # and leaves it out of UBSan's alignment check.
    if(ADDON_EXTRA_FLAGS MATCHES "-fsanitize=[^ ]*undefined")
      target_compile_options(addon_zlib PRIVATE -fno-sanitize=alignment)
    endif()
  endif()
endif()
addon_third_party(addon_zlib)
