# Toolchain file: cross-build for 32-bit Windows (i686) with Debian's
# mingw-w64 posix-thread compilers, for a Node-API addon loaded by node.exe
# or by a renamed host such as electron.exe. The win32-ia32 preset uses it:
#
#   cmake --preset win32-ia32        # after scripts/setup-system.sh win32-ia32
#
# Knobs (cache variables; set them with -D on the first configure):
#   MINGW_TRIPLE        default i686-w64-mingw32.
#   MINGW_THREADS       compiler flavour suffix, default "posix". The "win32"
#                       flavour has no std::thread/std::mutex.
#   MINGW_ZLIB_STATIC   static zlib, default /usr/${MINGW_TRIPLE}/lib/libz.a.
#                       -lz (and find_library) would pick libz.dll.a, the
#                       import library of zlib1.dll, so ZLIB_LIBRARY is preset
#                       to this file and find_package(ZLIB) links it statically.
#
# What this file sets for every target:
#   - C++17 (CMAKE_CXX_STANDARD, overridable) and -fexceptions.
#   - -static for executables, shared libraries and modules: libstdc++,
#     libgcc and winpthread are linked in, so the result imports only system
#     DLLs (KERNEL32, msvcrt, ...).
#   - -Wl,--exclude-all-symbols for shared libraries and modules: nothing is
#     exported except symbols marked __declspec(dllexport).
#   - find_* look for headers, libraries and packages only in the mingw
#     sysroot; programs are taken from the build machine.
#
# What the project does itself (cmake/Win32Target.cmake): the delay-import
# library for "node.exe", linked into the module last. Do not define
# BUILDING_NODE_EXTENSION and do not declare the Node-API functions
# dllimport: a dllimport call reads the __imp_ slot directly, and with the
# delay-import library on i686 that slot stays 0 (the stub that would fill it
# is not linked in), so the first call jumps to address 0 and the addon fails
# to load ("No access to memory location"). Without dllimport the calls go
# through the stubs and the delay-load helper.
# The addon must also define __pfnDliNotifyHook2 and answer the pre-load
# notification for "node.exe" with GetModuleHandle(NULL): otherwise the helper
# runs LoadLibrary("node.exe"), which fails under a host with another file name
# (electron.exe), or worse, loads a second node.exe lying next to it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLE "i686-w64-mingw32" CACHE STRING "mingw-w64 target triple")
set(MINGW_THREADS "posix" CACHE STRING "mingw-w64 compiler thread flavour (posix or win32)")
set(MINGW_ZLIB_STATIC "/usr/${MINGW_TRIPLE}/lib/libz.a" CACHE FILEPATH "static mingw zlib")

# try_compile projects re-read this file; hand them the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_TRIPLE MINGW_THREADS MINGW_ZLIB_STATIC)

find_program(_mingw_cxx "${MINGW_TRIPLE}-g++-${MINGW_THREADS}")
if(NOT _mingw_cxx)
  message(FATAL_ERROR "${MINGW_TRIPLE}-g++-${MINGW_THREADS} not found: run scripts/setup-system.sh win32-ia32")
endif()

set(CMAKE_C_COMPILER "${MINGW_TRIPLE}-gcc-${MINGW_THREADS}")
set(CMAKE_CXX_COMPILER "${MINGW_TRIPLE}-g++-${MINGW_THREADS}")
set(CMAKE_RC_COMPILER "${MINGW_TRIPLE}-windres")
set(CMAKE_AR "${MINGW_TRIPLE}-ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${MINGW_TRIPLE}-ranlib" CACHE FILEPATH "")

if(NOT DEFINED CMAKE_CXX_STANDARD)
  set(CMAKE_CXX_STANDARD 17)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS OFF)
endif()
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-all-symbols")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-all-symbols")

set(ZLIB_LIBRARY "${MINGW_ZLIB_STATIC}" CACHE FILEPATH "static mingw zlib")
set(ZLIB_INCLUDE_DIR "/usr/${MINGW_TRIPLE}/include" CACHE PATH "mingw zlib headers")

set(CMAKE_FIND_ROOT_PATH "/usr/${MINGW_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
