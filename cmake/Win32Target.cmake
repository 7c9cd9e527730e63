# The 32-bit Windows build (configure with cmake/mingw-i686.cmake as the
# toolchain file; scripts/build-win32.js does it). zlib, minizip's unzip half
# and jsoncpp are static i686 libraries made by scripts/win32/setup.sh; the
# Node-API functions come from the delay-import library for "node.exe" that
# the toolchain links last. The module then imports only system DLLs, binds
# to whatever executable hosts it, and exports only its start-up hook.

set(ADDON_PLATFORM win32)
set(ADDON_OUTPUT_DIR "${CMAKE_BINARY_DIR}")

find_package(ZLIB REQUIRED)
find_path(ADDON_MINIZIP_INCLUDE minizip/unzip.h REQUIRED)
find_library(ADDON_MINIZIP_STATIC NAMES libminizip.a REQUIRED)
find_path(ADDON_JSONCPP_INCLUDE json/json.h PATH_SUFFIXES jsoncpp REQUIRED)
find_library(ADDON_JSONCPP_STATIC NAMES libjsoncpp.a REQUIRED)

target_include_directories(addon_deps SYSTEM INTERFACE
  "${ADDON_MINIZIP_INCLUDE}/minizip" "${ADDON_JSONCPP_INCLUDE}" "${ZLIB_INCLUDE_DIR}")
# minizip before zlib: static archives resolve left to right.
target_link_libraries(addon_deps INTERFACE
  "${ADDON_MINIZIP_STATIC}" "${ADDON_JSONCPP_STATIC}" ZLIB::ZLIB)

function(addon_finish_module target)
  # The C runtime and the Win32 API only; the module must not need a mingw DLL.
  target_link_libraries(${target} PRIVATE kernel32)
  # No symbols or debug sections of the static runtime in the shipped DLL.
  target_link_options(${target} PRIVATE -s)
endfunction()
