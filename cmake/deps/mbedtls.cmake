# mbedTLS, for the AES block cipher of WinZip AES entries (and nothing else of
# the library: cmake/deps/mbedtls/addon_mbedtls_config.h turns on its AES
# module alone). Built on both targets from Debian's source package mbedtls
# as a static library that stays private to the module, so the module links
# no TLS library and imports nothing new. Only the block function is used:
# WinZip's counter mode counts little-endian, mbedTLS's CTR helper
# big-endian.

addon_source_package(ADDON_MBEDTLS_SOURCE_DIR mbedtls mbedtls
  library/aes.c library/aesni.c library/platform_util.c library/common.h
  include/mbedtls/aes.h LICENSE)

set(dir "${ADDON_MBEDTLS_SOURCE_DIR}")
add_library(addon_mbedtls STATIC
  "${dir}/library/aes.c"
  "${dir}/library/aesni.c"
  "${dir}/library/platform_util.c")
set_target_properties(addon_mbedtls PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_include_directories(addon_mbedtls SYSTEM PUBLIC
  "${dir}/include" "${CMAKE_CURRENT_LIST_DIR}/mbedtls")
target_include_directories(addon_mbedtls PRIVATE "${dir}/library")
target_compile_definitions(addon_mbedtls PUBLIC
  "MBEDTLS_CONFIG_FILE=\"addon_mbedtls_config.h\"")
addon_third_party(addon_mbedtls)
# Its license notice goes beside the module that contains it.
configure_file("${dir}/LICENSE" "${ADDON_OUTPUT_DIR}/LICENSE.mbedtls" COPYONLY)
