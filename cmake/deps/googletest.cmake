# GoogleTest for the C++ tests, a static library over its sources (Debian
# source package googletest) for both targets. Gives the targets GTest::gtest
# and GTest::gtest_main.

addon_source_package(ADDON_GOOGLETEST_SOURCE_DIR googletest googletest
  googletest/src/gtest-all.cc googletest/src/gtest_main.cc googletest/include/gtest/gtest.h)

set(dir "${ADDON_GOOGLETEST_SOURCE_DIR}/googletest")
add_library(addon_gtest STATIC "${dir}/src/gtest-all.cc")
target_include_directories(addon_gtest SYSTEM PUBLIC "${dir}/include")
target_include_directories(addon_gtest PRIVATE "${dir}")
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(addon_gtest PUBLIC Threads::Threads)
endif()
addon_third_party(addon_gtest)
add_library(addon_gtest_main STATIC "${dir}/src/gtest_main.cc")
target_link_libraries(addon_gtest_main PUBLIC addon_gtest)
addon_third_party(addon_gtest_main)
add_library(GTest::gtest ALIAS addon_gtest)
add_library(GTest::gtest_main ALIAS addon_gtest_main)
