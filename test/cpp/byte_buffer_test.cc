#include "common/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <utility>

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

// Growth steps that cross between a small heap block and a large block of
// its own, and then grow that block: the bytes held survive every step.
TEST(ByteBuffer, GrowingKeepsTheBytesHeld) {
  const std::size_t steps[] = {1,       100,           64 << 10, (2 << 20) - 1,
                               2 << 20, (2 << 20) + 1, 9 << 20,  40 << 20};
  ByteBuffer buffer;
  for (const std::size_t capacity : steps) {
    buffer.Reserve(capacity);
    ASSERT_GE(buffer.capacity(), capacity);
    Append(buffer, capacity - buffer.size() > 4096 ? 4096 : capacity - buffer.size());
    // Fill the whole room so the next step has to move every byte.
    Append(buffer, buffer.capacity() - buffer.size());
    ASSERT_TRUE(HoldsPattern(buffer)) << "after growing to " << capacity;
  }
}

TEST(ByteBuffer, MovingHandsTheBytesOver) {
  for (const std::size_t size : {std::size_t{1000}, std::size_t{5} << 20}) {
    ByteBuffer first;
    first.Reserve(size);
    Append(first, size);
    ByteBuffer second(std::move(first));
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.size(), size);
    ByteBuffer third;
    third.Reserve(size);  // released by the assignment
    third = std::move(second);
    EXPECT_EQ(third.size(), size);
    EXPECT_TRUE(HoldsPattern(third)) << size;
  }
}

TEST(ByteBuffer, ARefusedReservationLeavesTheBufferAsItWas) {
  for (const std::size_t size : {std::size_t{1000}, std::size_t{3} << 20}) {
    ByteBuffer buffer;
    buffer.Reserve(size);
    Append(buffer, size);
    const std::size_t capacity = buffer.capacity();
    EXPECT_FALSE(buffer.TryReserve(std::numeric_limits<std::size_t>::max() - 4096));
    EXPECT_EQ(buffer.capacity(), capacity);
    EXPECT_EQ(buffer.size(), size);
    EXPECT_TRUE(HoldsPattern(buffer)) << size;
    EXPECT_THROW(buffer.Reserve(std::numeric_limits<std::size_t>::max() - 4096), std::bad_alloc);
  }
}

}  // namespace
}  // namespace addon
