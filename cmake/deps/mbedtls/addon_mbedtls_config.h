/* mbedTLS as the module builds it: the AES block cipher alone, with the
 * AES-NI path on x86-64 (chosen at run time by mbedTLS's own CPUID test).
 * Nothing else of the library is compiled, so nothing else can be linked. */
#ifndef ADDON_MBEDTLS_CONFIG_H
#define ADDON_MBEDTLS_CONFIG_H

#define MBEDTLS_AES_C

#if defined(__x86_64__) || defined(_M_X64)
#define MBEDTLS_HAVE_ASM
#define MBEDTLS_AESNI_C
#endif

/* mbedtls/check_config.h is left out: on Windows it asks for the platform
 * module's printf replacements, which the AES module never calls. */

#endif /* ADDON_MBEDTLS_CONFIG_H */
