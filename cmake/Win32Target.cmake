# The 32-bit Windows build (configure with the win32-ia32 preset, which uses
# cmake/mingw-i686.cmake as the toolchain file; that file holds the
# toolchain's facts, this one what the project builds with on the target).
# Included before any target is made.
#
# For every target:
#   - -fexceptions for C++;
#   - -static for executables and the module: libstdc++, libgcc and
#     winpthread are linked in, so the result imports only system DLLs
#     (KERNEL32, msvcrt, ...);
#   - the module exports nothing but what is marked __declspec(dllexport)
#     (-Wl,--exclude-all-symbols, in addon_finish_module).
#
# The Node-API functions come from a delay-import library for "node.exe"
# made here from node-api-headers' node_api.def; it is linked into the module
# only, after everything else. The module then imports only system DLLs,
# binds to whatever executable hosts it (see platform/win32/delay_load_hook.cc),
# and exports only its start-up hook.
#
# Do not define BUILDING_NODE_EXTENSION and do not declare the Node-API
# functions dllimport: a dllimport call reads the __imp_ slot directly, and
# with the delay-import library on i686 that slot stays 0 (the stub that would
# fill it is not linked in), so the first call jumps to address 0 and the
# addon fails to load ("No access to memory location"). Without dllimport the
# calls go through the stubs and the delay-load helper.
# The addon must also define __pfnDliNotifyHook2 and answer the pre-load
# notification for "node.exe" with GetModuleHandle(NULL): otherwise the helper
# runs LoadLibrary("node.exe"), which fails under a host with another file name
# (electron.exe), or worse, loads a second node.exe lying next to it.

add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-fexceptions>")
add_link_options(-static)

find_program(ADDON_DLLTOOL NAMES "${MINGW_TRIPLE}-dlltool" REQUIRED)

set(ADDON_NODE_API_DEF "${ADDON_NODE_API_HEADERS_DIR}/def/node_api.def")
if(NOT EXISTS "${ADDON_NODE_API_DEF}")
  message(FATAL_ERROR "${ADDON_NODE_API_DEF} not found (node-api-headers layout changed?)")
endif()
set(ADDON_NODE_API_DELAYLIB_DIR "${CMAKE_BINARY_DIR}/node_api")
set(ADDON_NODE_API_DELAYLIB "${ADDON_NODE_API_DELAYLIB_DIR}/libnode_api_delay.a")
file(MAKE_DIRECTORY "${ADDON_NODE_API_DELAYLIB_DIR}")
# Node-API functions are cdecl: the def file's names are plain (no @N), so
# dlltool needs no --kill-at. dlltool names the library's internal symbols
# after the output path, so it runs next to the output to keep build paths
# out of the binaries.
add_custom_command(
  OUTPUT "${ADDON_NODE_API_DELAYLIB}"
  COMMAND "${ADDON_DLLTOOL}" --input-def "${ADDON_NODE_API_DEF}" --dllname node.exe
          --output-delaylib libnode_api_delay.a
  WORKING_DIRECTORY "${ADDON_NODE_API_DELAYLIB_DIR}"
  DEPENDS "${ADDON_NODE_API_DEF}"
  COMMENT "Delay-import library for node.exe"
  VERBATIM)
add_custom_target(addon_node_api_delaylib DEPENDS "${ADDON_NODE_API_DELAYLIB}")

# Windows programs of the build (the C++ tests) run under Wine, in the
# project's Wine prefix (scripts/win32/setup.sh makes it).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/win32/wine-exec.sh")
endif()

function(addon_finish_module target)
  add_dependencies(${target} addon_node_api_delaylib)
  # The C runtime and the Win32 API only; the module must not need a mingw DLL.
  target_link_libraries(${target} PRIVATE "${ADDON_NODE_API_DELAYLIB}" kernel32)
  target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols)
  if(ADDON_STRIP)
    # No symbols or debug sections of the static runtime in the shipped DLL.
    target_link_options(${target} PRIVATE -s)
  endif()
  # The checksum over the final bytes, stripped or not (cmake/Reproducible.cmake).
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${ADDON_NODE}" "${CMAKE_SOURCE_DIR}/scripts/win32/pe-checksum.js" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()
