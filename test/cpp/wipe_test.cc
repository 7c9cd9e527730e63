#include "common/wipe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

// The heap buffer of a long string is released by the string's destructor,
// so the wipe that comes just before cannot be read afterwards. This binary's
// allocation functions copy the bytes of one watched block as it is released,
// while it is still allocated, and then free it. Under the sanitizers their
// runtime keeps the allocation functions, which it needs for its checks.
#ifndef ADDON_SANITIZER_RUNTIME
namespace {

const void* watched_block = nullptr;
std::size_t watched_size = 0;
std::string released_bytes;
bool watched_released = false;

void Release(void* block) noexcept {
  if (block != nullptr && block == watched_block) {
    const volatile char* bytes = static_cast<const volatile char*>(block);
    released_bytes.clear();
    for (std::size_t i = 0; i < watched_size; ++i) released_bytes += bytes[i];
    watched_released = true;
    watched_block = nullptr;
  }
  std::free(block);
}

void* Allocate(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
#endif

namespace addon {
namespace {

// The bytes at `bytes`, read through volatile, so the reads are made as written.
std::string BytesAt(const char* bytes, std::size_t count) {
  const volatile char* at = bytes;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += at[i];
  return out;
}

const std::string kShort = "pw-short";
const std::string kLong = "a password far longer than a short string";

// A string short enough to live inside the object, and one on the heap.
class WipeTest : public testing::TestWithParam<std::string> {};

TEST_P(WipeTest, WipedStringLeavesNothingInTheStringItTookOver) {
  std::string source = GetParam();
  const std::size_t stored = source.size();
  const char* kept = source.data();
  {
    const WipedString secret(std::move(source));
    EXPECT_EQ(secret.str(), GetParam());
    EXPECT_TRUE(source.empty());
    // A short string's characters stay in the source object, where they are
    // wiped; a long one's buffer goes over to the secret, whose release is
    // checked below.
    if (source.data() == kept) {
      EXPECT_EQ(BytesAt(kept, stored), std::string(stored, '\0'));
    }
  }
}

TEST(WipedString, WipesItsHeapBufferBeforeReleasingIt) {
#ifdef ADDON_SANITIZER_RUNTIME
  GTEST_SKIP() << "the sanitizer runtime owns the allocation functions";
#else
  std::string source = kLong;
  const std::size_t stored = source.size();
  watched_released = false;
  {
    const WipedString secret(std::move(source));
    ASSERT_EQ(secret.str(), kLong);
    watched_block = secret.str().data();
    watched_size = stored;
  }
  watched_block = nullptr;
  ASSERT_TRUE(watched_released) << "the secret's buffer was not released through operator delete";
  EXPECT_EQ(released_bytes, std::string(stored, '\0'));
#endif
}

TEST_P(WipeTest, WipeStringZeroesTheStorageBeforeItEmpties) {
  std::string text = GetParam();
  const std::size_t stored = text.size();
  const char* kept = text.data();
  WipeString(text);
  EXPECT_TRUE(text.empty());
  // The storage is kept, so the bytes read are those that held the text.
  ASSERT_EQ(text.data(), kept) << "the storage was replaced, not wiped";
  EXPECT_EQ(BytesAt(kept, stored), std::string(stored, '\0'));
}

INSTANTIATE_TEST_SUITE_P(ShortAndLong, WipeTest, testing::Values(kShort, kLong));

}  // namespace
}  // namespace addon
