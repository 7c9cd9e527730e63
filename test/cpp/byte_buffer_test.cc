#include "common/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace addon {
namespace {

// Writes `count` bytes of a repeatable pattern into the spare room.
void Append(ByteBuffer& buffer, std::size_t count) {
  unsigned char* at = buffer.spare();
  for (std::size_t i = 0; i < count; ++i)
    at[i] = static_cast<unsigned char>((buffer.size() + i) * 131u);
  buffer.Commit(count);
}

bool HoldsPattern(const ByteBuffer& buffer) {
  const std::string_view bytes = buffer.view();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) != static_cast<unsigned char>(i * 131u)) return false;
  }
  return true;
}

// Growth steps from a small block to large ones, whose whole 2 MiB pages are
// advised to be huge, across the size where that starts (4 MiB): the bytes held
// survive every step, and so do the bytes written into the room added.
TEST(ByteBuffer, GrowingKeepsTheBytesHeld) {
  const std::size_t steps[] = {1,       64 << 10, (4 << 20) - 1, 4 << 20, (4 << 20) + 1,
                               9 << 20, 40 << 20};
  ByteBuffer buffer;
  for (const std::size_t capacity : steps) {
    buffer.Reserve(capacity);
    ASSERT_GE(buffer.capacity(), capacity);
    // The whole room written, so the next step has every byte to keep.
    Append(buffer, buffer.capacity() - buffer.size());
    ASSERT_TRUE(HoldsPattern(buffer)) << "after growing to " << capacity;
  }
}

}  // namespace
}  // namespace addon
