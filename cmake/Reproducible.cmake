# What makes two builds of one commit with one settings file give the same
# bytes, wherever the checkout lies, whoever builds it and when. It sets
# directory-wide options before any target is made, so every target of the
# build takes them, the dependencies' and the tests' included, and a source
# added anywhere needs nothing of its own.
#
#   - Paths: every source root is mapped to a name of its own
#     (-ffile-prefix-map covers __FILE__, assertion texts and debug
#     information): the checkout to nothing (paths relative to it), the build
#     folder to build/, the dependencies' sources to deps/ (as a packed
#     package holds them), the npm packages' folders to their names (cmake/deps/node_api.cmake, where they are found). The more
#     specific maps come later: the compiler applies the last one that matches.
#   - Time: the build scripts set SOURCE_DATE_EPOCH to the commit's time
#     (scripts/build.js), which the compilers take for __DATE__ and __TIME__.
#   - Static archives: ar and ranlib in deterministic mode (no times, owners or
#     modes), whatever the binutils' own default.
#   - Linking: on Linux the GNU build ID is a hash of the content; the PE file
#     has no link time, and its checksum is computed over its content after the
#     link (scripts/win32/pe-checksum.js, in addon_finish_module).

function(addon_map_prefix dir name)
  if(dir)
    get_filename_component(real "${dir}" REALPATH)
    set(forms "${dir}" "${real}")
    list(REMOVE_DUPLICATES forms)
    foreach(form IN LISTS forms)
      add_compile_options("-ffile-prefix-map=${form}/=${name}")
    endforeach()
  endif()
endfunction()

addon_map_prefix("${CMAKE_SOURCE_DIR}" "")
if(NOT CMAKE_BINARY_DIR STREQUAL CMAKE_SOURCE_DIR)
  addon_map_prefix("${CMAKE_BINARY_DIR}" "build/")
endif()
addon_map_prefix("${ADDON_DEPS_SOURCE_DIR}" "deps/")

foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()

if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
else()
  add_link_options(-Wl,--build-id=sha1)
endif()
