# jsoncpp as a static library (Debian source package libjsoncpp; Debian ships
# the library only as a shared one).

addon_source_package(ADDON_JSONCPP_SOURCE_DIR jsoncpp libjsoncpp
  src/lib_json/json_reader.cpp src/lib_json/json_value.cpp src/lib_json/json_writer.cpp
  include/json/value.h)

set(dir "${ADDON_JSONCPP_SOURCE_DIR}")
add_library(addon_jsoncpp STATIC
  "${dir}/src/lib_json/json_reader.cpp"
  "${dir}/src/lib_json/json_value.cpp"
  "${dir}/src/lib_json/json_writer.cpp")
target_include_directories(addon_jsoncpp SYSTEM PUBLIC "${dir}/include")
target_include_directories(addon_jsoncpp PRIVATE "${dir}/src/lib_json")
addon_third_party(addon_jsoncpp)
