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
#
# This file holds the toolchain's facts only: the target system, the
# compilers and tools, and where find_* look (headers, libraries and packages
# only in the mingw sysroot; programs on the build machine). What the project
# builds with on this target (static runtime, exports, the delay-import
# library for "node.exe") is in cmake/Win32Target.cmake.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLE "i686-w64-mingw32" CACHE STRING "mingw-w64 target triple")
set(MINGW_THREADS "posix" CACHE STRING "mingw-w64 compiler thread flavour (posix or win32)")

# try_compile projects re-read this file; hand them the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_TRIPLE MINGW_THREADS)

find_program(_mingw_cxx "${MINGW_TRIPLE}-g++-${MINGW_THREADS}")
if(NOT _mingw_cxx)
  message(FATAL_ERROR "${MINGW_TRIPLE}-g++-${MINGW_THREADS} not found: run scripts/setup-system.sh win32-ia32")
endif()

set(CMAKE_C_COMPILER "${MINGW_TRIPLE}-gcc-${MINGW_THREADS}")
set(CMAKE_CXX_COMPILER "${MINGW_TRIPLE}-g++-${MINGW_THREADS}")
set(CMAKE_RC_COMPILER "${MINGW_TRIPLE}-windres")
set(CMAKE_AR "${MINGW_TRIPLE}-ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${MINGW_TRIPLE}-ranlib" CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH "/usr/${MINGW_TRIPLE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
