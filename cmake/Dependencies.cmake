# Locates what the module builds on and defines:
#   addon_deps        zlib, minizip (unzip half) and jsoncpp for the core routines
#   addon_node_api    Node-API and node-addon-api headers for the binding layer
#   ADDON_PLATFORM    folder name of the platform layer under src/native/src/platform
#   ADDON_OUTPUT_DIR  where addon.node is written
#   ADDON_NODE        the Node.js used to run build-time scripts
#   addon_finish_module(target)  platform-specific link settings of the module

find_program(ADDON_NODE NAMES node nodejs REQUIRED)

set(ADDON_NODE_MODULES "${CMAKE_SOURCE_DIR}/node_modules")
foreach(package node-api-headers node-addon-api)
  if(NOT EXISTS "${ADDON_NODE_MODULES}/${package}/package.json")
    message(FATAL_ERROR "npm package ${package} is missing: run `npm install` first")
  endif()
endforeach()

add_library(addon_node_api INTERFACE)
target_include_directories(addon_node_api SYSTEM INTERFACE
  "${ADDON_NODE_MODULES}/node-api-headers/include"
  "${ADDON_NODE_MODULES}/node-addon-api")
target_compile_definitions(addon_node_api INTERFACE
  NAPI_VERSION=8
  NODE_ADDON_API_CPP_EXCEPTIONS
  NODE_ADDON_API_DISABLE_DEPRECATED
  NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS)

add_library(addon_deps INTERFACE)

if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/Win32Target.cmake")
else()
  set(ADDON_PLATFORM posix)
  set(ADDON_OUTPUT_DIR "${CMAKE_BINARY_DIR}/Release")

  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
  # zlib and minizip are linked statically: Node's own executable exports
  # zlib's symbols, and the module should run the zlib it was built and
  # tested with rather than bind to the host's copy.
  find_library(ADDON_ZLIB_STATIC NAMES libz.a REQUIRED)
  find_library(ADDON_MINIZIP_STATIC NAMES libminizip.a HINTS ${MINIZIP_LIBRARY_DIRS} REQUIRED)
  find_path(ADDON_ZLIB_INCLUDE zlib.h REQUIRED)
  target_include_directories(addon_deps SYSTEM INTERFACE
    ${MINIZIP_INCLUDE_DIRS} ${JSONCPP_INCLUDE_DIRS} "${ADDON_ZLIB_INCLUDE}")
  target_link_libraries(addon_deps INTERFACE
    "${ADDON_MINIZIP_STATIC}" "${ADDON_ZLIB_STATIC}" PkgConfig::JSONCPP)

  function(addon_finish_module target)
    # Keep the statically linked libraries' symbols private to the module.
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
  endfunction()
endif()
