# zlib, linked statically: Node's own executable exports zlib's symbols, and
# the module should run the zlib it was built and tested with rather than
# bind to the host's copy. Debian's zlib1g-dev (Linux) and libz-mingw-w64-dev
# (Windows) ship the static archive; the toolchain file presets ZLIB_LIBRARY
# for Windows, where -lz would pick the DLL's import library.

if(NOT WIN32)
  find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
endif()
find_package(ZLIB REQUIRED)
add_library(addon_zlib INTERFACE)
target_link_libraries(addon_zlib INTERFACE ZLIB::ZLIB)
