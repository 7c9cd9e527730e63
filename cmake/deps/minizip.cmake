# minizip, the unzip half only, from zlib's contrib/minizip (Debian source
# package zlib). The module brings its own file functions (platform layer), so
# neither the zip half nor iowin32.c is needed; unzip.c leaves its ZipCrypto
# (crypt.h) out unless asked, and the core decrypts itself.

addon_source_package(ADDON_ZLIB_SOURCE_DIR zlib zlib
  contrib/minizip/unzip.c contrib/minizip/unzip.h
  contrib/minizip/ioapi.c contrib/minizip/ioapi.h)

set(dir "${ADDON_ZLIB_SOURCE_DIR}/contrib/minizip")
add_library(addon_minizip STATIC "${dir}/unzip.c" "${dir}/ioapi.c")
target_include_directories(addon_minizip SYSTEM PUBLIC "${dir}")
target_link_libraries(addon_minizip PUBLIC addon_zlib)
addon_third_party(addon_minizip)
