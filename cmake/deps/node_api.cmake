# Node-API C headers (npm package node-api-headers) and node-addon-api, found
# with Node's own module resolution from this package's folder, so that they
# may lie wherever npm put them (an application's node_modules, hoisted).
# ADDON_NODE_API_HEADERS_DIR and ADDON_NODE_ADDON_API_DIR name them directly.

foreach(package node-api-headers node-addon-api)
  string(TOUPPER "${package}" var)
  string(REPLACE "-" "_" var "ADDON_${var}_DIR")
  if(NOT ${var})
    execute_process(
      COMMAND "${ADDON_NODE}" -p
              "require('path').dirname(require.resolve('${package}/package.json', { paths: [process.argv[1]] }))"
              "${CMAKE_SOURCE_DIR}"
      OUTPUT_VARIABLE dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "npm package ${package} not found from ${CMAKE_SOURCE_DIR}: run `npm install` first")
    endif()
    set(${var} "${dir}" CACHE PATH "Folder of the npm package ${package}")
  endif()
  # Header paths inside the binary name the package, not this machine's folder.
  add_compile_options("-ffile-prefix-map=${${var}}/=${package}/")
endforeach()

add_library(addon_node_api INTERFACE)
target_include_directories(addon_node_api SYSTEM INTERFACE
  "${ADDON_NODE_API_HEADERS_DIR}/include"
  "${ADDON_NODE_ADDON_API_DIR}")
target_compile_definitions(addon_node_api INTERFACE
  NAPI_VERSION=8
  NODE_ADDON_API_CPP_EXCEPTIONS
  NODE_ADDON_API_DISABLE_DEPRECATED
  NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS)
