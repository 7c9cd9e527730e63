/* The three memory helpers of libsodium's sodium/utils.c that its Ed25519,
 * SHA-512 and group code call, written as that file writes them: a zero fill
 * the compiler keeps, and a compare and a zero test whose time does not
 * depend on the bytes. The rest of that file (the guarded allocator, the
 * memory locks) needs the library's random generator and start-up, which
 * the module does not build. */
#include <stddef.h>

#include "utils.h"

void sodium_memzero(void *const pnt, const size_t len) {
  volatile unsigned char *volatile pnt_ = (volatile unsigned char *volatile)pnt;
  size_t i = (size_t)0U;

  while (i < len) {
    pnt_[i++] = 0U;
  }
}

int sodium_memcmp(const void *const b1_, const void *const b2_, size_t len) {
  const volatile unsigned char *volatile b1 = (const volatile unsigned char *volatile)b1_;
  const volatile unsigned char *volatile b2 = (const volatile unsigned char *volatile)b2_;
  size_t i;
  volatile unsigned char d = 0U;

  for (i = 0U; i < len; i++) {
    d |= b1[i] ^ b2[i];
  }
  return (1 & ((d - 1) >> 8)) - 1;
}

int sodium_is_zero(const unsigned char *n, const size_t nlen) {
  size_t i;
  volatile unsigned char d = 0U;

  for (i = 0U; i < nlen; i++) {
    d |= n[i];
  }
  return 1 & ((d - 1) >> 8);
}
