#include "common/wipe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace addon {
namespace {

// The bytes in a string's storage, its terminator's place and past it
// included; read through volatile, so the reads are made as written.
std::string StoredBytes(const std::string& text, std::size_t count) {
  const volatile char* bytes = text.data();
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += bytes[i];
  return out;
}

// A string short enough to live inside the object, and one on the heap.
class WipeTest : public testing::TestWithParam<std::string> {};

TEST_P(WipeTest, WipedStringLeavesNothingInTheStringItTookOver) {
  std::string source = GetParam();
  const std::size_t stored = source.size();
  {
    const WipedString secret(std::move(source));
    EXPECT_EQ(secret.str(), GetParam());
  }
  // A move leaves a short string's characters in the source, a long one's
  // buffer goes with it; either way nothing of the secret stays behind.
  EXPECT_TRUE(source.empty());
  if (stored <= source.capacity()) {
    EXPECT_EQ(StoredBytes(source, stored), std::string(stored, '\0'));
  }
}

TEST_P(WipeTest, WipeStringZeroesTheStorageBeforeItEmpties) {
  std::string text = GetParam();
  const std::size_t stored = text.size();
  WipeString(text);
  EXPECT_TRUE(text.empty());
  EXPECT_GE(text.capacity(), stored) << "the storage is kept, now zero";
  EXPECT_EQ(StoredBytes(text, stored), std::string(stored, '\0'));
}

INSTANTIATE_TEST_SUITE_P(ShortAndLong, WipeTest,
                         testing::Values(std::string("pw-short"),
                                         std::string("a password far longer than a short string")));

}  // namespace
}  // namespace addon
