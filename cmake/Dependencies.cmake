# What the module builds on. Defines:
#   addon_deps        zlib, minizip (unzip half), jsoncpp, libdeflate and mbedTLS (AES)
#                     for the core routines
#   addon_node_api    Node-API and node-addon-api headers for the binding layer
#   ADDON_PLATFORM    folder name of the platform layer under src/platform
#   ADDON_OUTPUT_DIR  where addon.node is written
#   ADDON_NODE        the Node.js used to run build-time scripts
#   addon_finish_module(target)  platform-specific link settings of the module
#
# Dependencies built from source are static libraries over the Debian source
# packages that scripts/setup-system.sh unpacks into ADDON_DEPS_SOURCE_DIR
# (CMakeLists.txt; default build/deps/src).
# Adding one:
#   1. scripts/setup-system.sh: its source package in `source_folder` and
#      `sources` (and any Debian build packages it needs in `packages`);
#   2. cmake/deps/<name>.cmake: add_library(... STATIC <sources listed by
#      name>) via addon_source_package() below; include it here;
#   3. link its target into addon_deps (order: a library before those it uses).

find_program(ADDON_NODE NAMES node nodejs REQUIRED)

# addon_source_package(<VAR> <folder> <Debian source package> <file>...):
# sets <VAR> to the package's folder after checking that every listed file is
# there, and keeps the package's paths out of the binaries.
function(addon_source_package var folder package)
  set(dir "${ADDON_DEPS_SOURCE_DIR}/${folder}")
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS "${dir}/${file}")
      message(FATAL_ERROR
        "${dir}/${file} not found: run scripts/setup-system.sh (it unpacks the Debian source package ${package})")
    endif()
  endforeach()
  file(READ "${dir}/.debian-version" version)
  string(STRIP "${version}" version)
  message(STATUS "From source: ${version}")
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

# Third-party code keeps its own warnings out of the build's output.
function(addon_third_party target)
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "" C_CLANG_TIDY "")
endfunction()

if(WIN32)
  set(ADDON_PLATFORM win32)
  set(ADDON_OUTPUT_DIR "${CMAKE_BINARY_DIR}")
else()
  set(ADDON_PLATFORM posix)
  set(ADDON_OUTPUT_DIR "${CMAKE_BINARY_DIR}/Release")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/deps/node_api.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/zlib.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/minizip.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/jsoncpp.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/libdeflate.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/mbedtls.cmake")
if(ADDON_TESTS)
  include("${CMAKE_CURRENT_LIST_DIR}/deps/googletest.cmake")
endif()

add_library(addon_deps INTERFACE)
# minizip before zlib: static archives resolve left to right.
target_link_libraries(addon_deps INTERFACE addon_minizip addon_jsoncpp addon_zlib addon_libdeflate
  addon_mbedtls)

if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/Win32Target.cmake")
else()
  function(addon_finish_module target)
    # Keep the statically linked libraries' symbols private to the module.
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
    if(ADDON_STRIP)
      target_link_options(${target} PRIVATE -s)
    endif()
  endfunction()
endif()
