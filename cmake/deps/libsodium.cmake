# libsodium, for the Ed25519 verification of signed packages (and nothing
# else of the library). Built on both targets from Debian's source package
# libsodium as a static library private to the module: the reference
# Ed25519 code (open.c verifies; sign.c holds the hash set-up it shares with
# it), the group arithmetic it runs on, SHA-512 and the constant-time
# compare. The library's sodium/utils.c is not compiled: beside the three
# memory helpers these files use, it carries the guarded allocator, which
# needs the random generator and the library's start-up;
# libsodium/addon_sodium_utils.c holds those three helpers alone. The
# field arithmetic is the 64-bit one (fe_51, 128-bit products) where the
# compiler has 128-bit integers, else the 32-bit one (fe_25_5), as the
# library's own configure chooses.

set(ADDON_SODIUM_SOURCES
  src/libsodium/crypto_sign/ed25519/ref10/open.c
  src/libsodium/crypto_sign/ed25519/ref10/sign.c
  src/libsodium/crypto_core/ed25519/ref10/ed25519_ref10.c
  src/libsodium/crypto_hash/sha512/cp/hash_sha512_cp.c
  src/libsodium/crypto_verify/sodium/verify.c)
addon_source_package(ADDON_SODIUM_SOURCE_DIR libsodium libsodium
  ${ADDON_SODIUM_SOURCES} LICENSE)

set(dir "${ADDON_SODIUM_SOURCE_DIR}")
list(TRANSFORM ADDON_SODIUM_SOURCES PREPEND "${dir}/")
add_library(addon_sodium STATIC ${ADDON_SODIUM_SOURCES}
  "${CMAKE_CURRENT_LIST_DIR}/libsodium/addon_sodium_utils.c")
set_target_properties(addon_sodium PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_include_directories(addon_sodium SYSTEM PUBLIC "${dir}/src/libsodium/include")
target_include_directories(addon_sodium PRIVATE "${dir}/src/libsodium/include/sodium")
# SODIUM_STATIC: no import or export marks on Windows. CONFIGURED: the
# library's headers then take their settings from the definitions here, not
# from a configure step's header.
target_compile_definitions(addon_sodium PUBLIC SODIUM_STATIC PRIVATE CONFIGURED NATIVE_LITTLE_ENDIAN)
include(CheckTypeSize)
check_type_size("__int128" ADDON_HAVE_INT128 LANGUAGE C)
if(ADDON_HAVE_INT128)
  target_compile_definitions(addon_sodium PRIVATE HAVE_TI_MODE)
endif()
addon_third_party(addon_sodium)
# Its license notice goes beside the module that contains it.
configure_file("${dir}/LICENSE" "${ADDON_OUTPUT_DIR}/LICENSE.libsodium" COPYONLY)
