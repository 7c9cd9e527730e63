#include "payload/scramble.h"

#include <algorithm>

#include "settings/build_settings.h"
#include "settings/secret.h"

namespace addon {

static_assert(settings::PayloadScrambleTable.kSize == kPayloadScrambleTableSize);

void ReadPayloadScrambleTable(unsigned char* table) {
  settings::UnmaskInto(settings::PayloadScrambleTable, table);
}

void ApplyPayloadScramble(std::string& body) {
  settings::SecretBuffer<kPayloadScrambleTableSize> table;
  ReadPayloadScrambleTable(table.data());
  // Walking the body in table-sized blocks keeps the modulo out of the inner
  // loop, which the compiler can then vectorise.
  for (std::size_t start = 0; start < body.size(); start += table.size()) {
    const std::size_t count = std::min(table.size(), body.size() - start);
    char* block = body.data() + start;
    for (std::size_t i = 0; i < count; ++i) {
      block[i] = static_cast<char>(static_cast<unsigned char>(block[i]) ^ table[i]);
    }
  }
}

}  // namespace addon
