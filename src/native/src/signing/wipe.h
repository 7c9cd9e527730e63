// Overwrites memory with zero bytes in a way the compiler may not drop as a
// dead store, for state that must not outlive its use.
#pragma once

#include <cstddef>

namespace addon {

inline void WipeBytes(void* memory, std::size_t count) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = 0;
}

}  // namespace addon
