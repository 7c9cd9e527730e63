# What the module builds on. Defines:
#   addon_deps        zlib, minizip (unzip half), jsoncpp, libdeflate, Chromium's zlib
#                     (inflate half, Cr_z_ names), mbedTLS (AES) and libsodium (Ed25519
#                     verification) for the core routines
#   addon_node_api    Node-API and node-addon-api headers for the binding layer
#   ADDON_PLATFORM    folder name of the platform layer under src/platform
#   ADDON_OUTPUT_DIR  where addon.node is written
#   ADDON_NODE        the Node.js used to run build-time scripts
#   addon_finish_module(target)  platform-specific link settings of the module
#
# Every dependency but the npm packages is a static library built here from
# its sources, for both targets: the Debian source packages of
# cmake/deps/versions.txt, which scripts/setup-system.sh unpacks into
# ADDON_DEPS_SOURCE_DIR (CMakeLists.txt; default build/deps/src) in the
# development checkout, and which a packed package carries in deps/ (the files
# its build compiles, scripts/pack-sources.js). Nothing is taken from the
# system's development packages.
# Adding one:
#   1. cmake/deps/versions.txt: its line (folder, upstream version, Debian
#      source package and version, licence files, SPDX licence), then
#      `scripts/fetch-sources.sh --update <folder>` for its files' SHA-256;
#   2. cmake/deps/<name>.cmake: addon_source_package() below, then
#      add_library(... STATIC <sources listed by name>) and
#      addon_third_party(); include it here;
#   3. link its target into addon_deps (order: a library before those it uses).
#
# Written into the binary folder at the end of the configure step:
#   dependency-versions.txt  one line per dependency built: folder, upstream
#                            version, Debian source package and version
#   third-party-targets.txt  the dependencies' library targets
#   dependency-files.txt     the files addon_source_package() was given
#                            (<folder>/<path>)

find_program(ADDON_NODE NAMES node nodejs REQUIRED)

set(ADDON_DEPS_POLICY "${CMAKE_CURRENT_LIST_DIR}/deps/versions.txt")
file(STRINGS "${ADDON_DEPS_POLICY}" _addon_policy_lines REGEX "^[^#]")

# addon_source_package(<VAR> <folder> <Debian source package> <file>...):
# sets <VAR> to the package's folder after checking that every listed file is
# there and that its unpacked version is the exact Debian version that
# cmake/deps/versions.txt pins; keeps the versions for dependency-versions.txt.
# List only files the build compiles or includes: a packed package carries
# those and no others (scripts/pack-sources.js; its test says which differ).
function(addon_source_package var folder package)
  set(pinned "")
  foreach(line IN LISTS _addon_policy_lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(GET fields 0 name)
    if(name STREQUAL folder)
      list(GET fields 1 pinned)
      list(GET fields 2 pinned_package)
      list(GET fields 3 pinned_debian)
    endif()
  endforeach()
  if(NOT pinned OR NOT pinned_package STREQUAL package)
    message(FATAL_ERROR "cmake/deps/versions.txt has no line for ${folder} from the Debian source package ${package}")
  endif()
  set(dir "${ADDON_DEPS_SOURCE_DIR}/${folder}")
  foreach(file IN LISTS ARGN ITEMS .debian-version)
    if(NOT EXISTS "${dir}/${file}")
      message(FATAL_ERROR
        "${dir}/${file} not found: in the development checkout run scripts/setup-system.sh (it unpacks the Debian source package ${package}); a packed package carries it in deps/")
    endif()
  endforeach()
  file(READ "${dir}/.debian-version" recorded)
  string(STRIP "${recorded}" recorded)
  if(NOT recorded STREQUAL "${package} ${pinned_debian}")
    message(FATAL_ERROR
      "${dir} holds ${recorded}, not ${package} ${pinned_debian} as cmake/deps/versions.txt pins: run scripts/setup-system.sh, or pin that version (scripts/fetch-sources.sh --update ${folder})")
  endif()
  message(STATUS "From source: ${folder} ${pinned} (Debian ${package} ${pinned_debian})")
  set_property(GLOBAL APPEND PROPERTY ADDON_DEPENDENCY_VERSIONS "${folder} ${pinned} ${package} ${pinned_debian}")
  list(TRANSFORM ARGN PREPEND "${folder}/")
  set_property(GLOBAL APPEND PROPERTY ADDON_DEPENDENCY_FILES ${ARGN})
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()

# Third-party code keeps its own warnings out of the build's output; its
# targets are listed in third-party-targets.txt.
function(addon_third_party target)
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "" C_CLANG_TIDY "")
  set_property(GLOBAL APPEND PROPERTY ADDON_THIRD_PARTY_TARGETS ${target})
endfunction()

function(_addon_write_list file property)
  get_property(items GLOBAL PROPERTY ${property})
  list(REMOVE_DUPLICATES items)
  list(JOIN items "\n" text)
  file(WRITE "${CMAKE_BINARY_DIR}/${file}" "${text}\n")
endfunction()
function(_addon_write_dependency_lists)
  _addon_write_list(dependency-versions.txt ADDON_DEPENDENCY_VERSIONS)
  _addon_write_list(third-party-targets.txt ADDON_THIRD_PARTY_TARGETS)
  _addon_write_list(dependency-files.txt ADDON_DEPENDENCY_FILES)
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _addon_write_dependency_lists)

if(WIN32)
  set(ADDON_PLATFORM win32)
  set(ADDON_OUTPUT_DIR "${CMAKE_BINARY_DIR}")
else()
  set(ADDON_PLATFORM posix)
  set(ADDON_OUTPUT_DIR "${CMAKE_BINARY_DIR}/Release")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/deps/node_api.cmake")
# The Windows target's own flags come before any target is made.
if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/Win32Target.cmake")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/deps/zlib.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/minizip.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/jsoncpp.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/libdeflate.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/chromium_zlib.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/mbedtls.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deps/libsodium.cmake")
if(ADDON_TESTS)
  include("${CMAKE_CURRENT_LIST_DIR}/deps/googletest.cmake")
endif()

add_library(addon_deps INTERFACE)
# minizip before zlib: static archives resolve left to right.
target_link_libraries(addon_deps INTERFACE addon_minizip addon_jsoncpp addon_zlib addon_libdeflate
  addon_chromium_zlib addon_mbedtls addon_sodium)

if(NOT WIN32)
  function(addon_finish_module target)
    # Keep the statically linked libraries' symbols private to the module.
    target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL")
    if(ADDON_STRIP)
      target_link_options(${target} PRIVATE -s)
    endif()
  endfunction()
endif()
