# libdeflate, for package entries inflated whole (its decompressor and its
# CRC-32; nothing of its compressor), from its sources (Debian source package
# libdeflate), built as libdeflate's own Makefile builds the decompression
# half (C99, the root folder on the include path). Linked statically and kept
# private to the module like zlib.

addon_source_package(ADDON_LIBDEFLATE_SOURCE_DIR libdeflate libdeflate
  libdeflate.h common_defs.h lib/deflate_decompress.c lib/crc32.c lib/utils.c
  lib/x86/cpu_features.c)
set(dir "${ADDON_LIBDEFLATE_SOURCE_DIR}")
add_library(addon_libdeflate STATIC
  "${dir}/lib/deflate_decompress.c"
  "${dir}/lib/crc32.c"
  "${dir}/lib/utils.c"
  "${dir}/lib/x86/cpu_features.c")
set_target_properties(addon_libdeflate PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_include_directories(addon_libdeflate SYSTEM PUBLIC "${dir}")
# What the Makefile adds for the library's own objects.
target_compile_definitions(addon_libdeflate PRIVATE _ANSI_SOURCE)
addon_third_party(addon_libdeflate)
