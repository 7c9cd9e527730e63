# Chromium's zlib, the inflate half only, for the module's own inflation (the
# payload decoder and the package entries that stream): its SIMD chunk copies
# inflate markedly faster than zlib's own code. Sources: deps/zlib of Debian's
# nodejs source package (Node carries Chromium's copy there), unpacked by
# scripts/setup-system.sh into chromium-zlib/.
#
# Every file is compiled with chromeconf.h forced in, so every symbol carries
# Chromium's Cr_z_ prefix and never meets the zlib that minizip links (or one
# in the host). Node's copy has that include switched off in zconf.h; here it
# is put back from outside. Code that uses it includes
# <chromium-zlib/chromeconf.h> before <chromium-zlib/zlib.h> (the target puts
# the sources' parent folder on the include path, so <zlib.h> itself still
# names Debian's).
#
# SSE2 is part of every x86-64 processor and is what the 32-bit target
# requires of its processor too (-msse2); the inflate half needs no run-time
# CPU test. The licence goes beside the binary.

addon_source_package(ADDON_CHROMIUM_ZLIB_SOURCE_DIR chromium-zlib nodejs
  LICENSE chromeconf.h zlib.h zconf.h zutil.c inftrees.c adler32.c crc32.c
  contrib/optimizations/inflate.c contrib/optimizations/inffast_chunk.c)
set(dir "${ADDON_CHROMIUM_ZLIB_SOURCE_DIR}")
add_library(addon_chromium_zlib STATIC
  "${dir}/contrib/optimizations/inflate.c"
  "${dir}/contrib/optimizations/inffast_chunk.c"
  "${dir}/inftrees.c"
  "${dir}/zutil.c"
  "${dir}/adler32.c"
  "${dir}/crc32.c")
target_include_directories(addon_chromium_zlib PRIVATE "${dir}")
target_include_directories(addon_chromium_zlib SYSTEM INTERFACE "${dir}/..")
target_compile_options(addon_chromium_zlib PRIVATE -include "${dir}/chromeconf.h")
target_compile_definitions(addon_chromium_zlib PRIVATE ZLIB_IMPLEMENTATION INFLATE_CHUNK_SIMD_SSE2)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_compile_definitions(addon_chromium_zlib PRIVATE INFLATE_CHUNK_READ_64LE)
else()
  target_compile_options(addon_chromium_zlib PRIVATE -msse2)
endif()
if(WIN32)
  target_compile_definitions(addon_chromium_zlib PRIVATE X86_WINDOWS)
else()
  target_compile_definitions(addon_chromium_zlib PRIVATE X86_NOT_WINDOWS)
endif()
addon_third_party(addon_chromium_zlib)

# Its licence, beside addon.node.
configure_file("${dir}/LICENSE" "${ADDON_OUTPUT_DIR}/LICENSE.chromium-zlib" COPYONLY)
