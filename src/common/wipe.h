// Overwrites memory with zero bytes in a way the compiler may not drop as a
// dead store, for state that must not outlive its use.
#pragma once

#include <cstddef>
#include <cstring>

namespace addon {

inline void WipeBytes(void* memory, std::size_t count) {
  // A call through a volatile pointer cannot be proven to be memset, so the
  // stores stay even when the memory is never read again.
  static void* (*const volatile zero_fill)(void*, int, std::size_t) = std::memset;
  zero_fill(memory, 0, count);
}

}  // namespace addon
