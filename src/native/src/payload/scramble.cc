#include "payload/scramble.h"

#include <algorithm>
#include <cstring>

namespace addon {

namespace {

// The table laid out 16 times in a row: 4080 bytes, a whole number of table
// lengths and of 16-byte vectors. Walking the body in blocks of that size
// keeps the modulo out of the loop and leaves the compiler an inner loop of
// fixed length with no remainder, which it turns into vector XORs.
constexpr std::size_t kTableRepeats = 16;
constexpr std::size_t kWideTableSize = kScrambleTableSize * kTableRepeats;

// Clears memory in a way the compiler may not drop as a dead store.
void Wipe(unsigned char* bytes, std::size_t size) {
  std::memset(bytes, 0, size);
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

// The widened copy, as long as the body needs (a short body gets only the
// repeats it covers), cleared when it goes out of scope.
class WideTable {
 public:
  WideTable(const ScrambleTable& table, std::size_t body_size)
      : repeats_(
            std::min(kTableRepeats, (body_size + kScrambleTableSize - 1) / kScrambleTableSize)) {
    for (std::size_t r = 0; r < repeats_; ++r) {
      std::memcpy(bytes_ + r * kScrambleTableSize, table.data(), kScrambleTableSize);
    }
  }
  WideTable(const WideTable&) = delete;
  WideTable& operator=(const WideTable&) = delete;
  ~WideTable() { Wipe(bytes_, repeats_ * kScrambleTableSize); }

  const unsigned char* data() const { return bytes_; }

 private:
  std::size_t repeats_;
  alignas(16) unsigned char bytes_[kWideTableSize];
};

void XorFullBlock(unsigned char* __restrict block, const unsigned char* __restrict key) {
  for (std::size_t i = 0; i < kWideTableSize; ++i) block[i] ^= key[i];
}

void XorPartBlock(unsigned char* __restrict block, const unsigned char* __restrict key,
                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) block[i] ^= key[i];
}

}  // namespace

void ApplyPayloadScramble(std::string& body, const ScrambleTable& table) {
  if (body.empty()) return;
  const WideTable wide(table, body.size());
  unsigned char* bytes = reinterpret_cast<unsigned char*>(body.data());
  const std::size_t full_blocks = body.size() / kWideTableSize;
  for (std::size_t b = 0; b < full_blocks; ++b)
    XorFullBlock(bytes + b * kWideTableSize, wide.data());
  XorPartBlock(bytes + full_blocks * kWideTableSize, wide.data(), body.size() % kWideTableSize);
}

}  // namespace addon
