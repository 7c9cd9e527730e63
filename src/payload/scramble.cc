#include "payload/scramble.h"

#include <algorithm>
#include <cstring>

#include "common/secret.h"
#include "common/wipe.h"
#include "settings/build_settings.h"

namespace addon {

static_assert(settings::PayloadScrambleTable.kSize == kPayloadScrambleTableSize);

namespace {

// The table laid out 16 times in a row: 4080 bytes, a whole number of table
// lengths and of 16-byte vectors. Walking the body in blocks of that size
// keeps the modulo out of the loop and leaves the compiler an inner loop of
// fixed length with no remainder, which it turns into vector XORs.
constexpr std::size_t kTableRepeats = 16;
constexpr std::size_t kWideTableSize = kPayloadScrambleTableSize * kTableRepeats;

// The widened copy, as long as the body needs (a short body gets only the
// repeats it covers), wiped when it goes out of scope.
class WideTable {
 public:
  WideTable(const unsigned char* table, std::size_t body_size)
      : repeats_(std::min(kTableRepeats, (body_size + kPayloadScrambleTableSize - 1) /
                                             kPayloadScrambleTableSize)) {
    for (std::size_t r = 0; r < repeats_; ++r) {
      std::memcpy(bytes_ + r * kPayloadScrambleTableSize, table, kPayloadScrambleTableSize);
    }
  }
  WideTable(const WideTable&) = delete;
  WideTable& operator=(const WideTable&) = delete;
  ~WideTable() { WipeBytes(bytes_, repeats_ * kPayloadScrambleTableSize); }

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

void ReadPayloadScrambleTable(unsigned char* table) {
  settings::UnmaskInto(settings::PayloadScrambleTable, table);
}

void ApplyPayloadScramble(std::string& body, const unsigned char* table) {
  if (body.empty()) return;
  const WideTable wide(table, body.size());
  unsigned char* bytes = reinterpret_cast<unsigned char*>(body.data());
  const std::size_t full_blocks = body.size() / kWideTableSize;
  for (std::size_t b = 0; b < full_blocks; ++b) {
    XorFullBlock(bytes + b * kWideTableSize, wide.data());
  }
  XorPartBlock(bytes + full_blocks * kWideTableSize, wide.data(), body.size() % kWideTableSize);
}

void ApplyPayloadScramble(std::string& body) {
  settings::SecretBuffer<kPayloadScrambleTableSize> table;
  ReadPayloadScrambleTable(table.data());
  ApplyPayloadScramble(body, table.data());
}

}  // namespace addon
