// Overwrites memory with zero bytes in a way the compiler may not drop as a
// dead store, for state that must not outlive its use: the one wiping helper
// of the module, and the string that uses it for a secret held for one call.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace addon {

inline void WipeBytes(void* memory, std::size_t count) {
  // A call through a volatile pointer cannot be proven to be memset, so the
  // stores stay even when the memory is never read again.
  static void* (*const volatile zero_fill)(void*, int, std::size_t) = std::memset;
  zero_fill(memory, 0, count);
}

// Wipes every byte that `text` holds or held within its storage, then empties
// it: a short string keeps its characters inside the object, where a move
// leaves them behind, so the whole capacity is overwritten.
inline void WipeString(std::string& text) {
  text.resize(text.capacity());
  WipeBytes(text.data(), text.size());
  text.clear();
}

// A secret byte string (a password, a key) for one call: taken over from the
// string that received it, whose storage is wiped in the move, and wiped when
// it ends, on every way out. It is neither copied nor moved.
class WipedString {
 public:
  explicit WipedString(std::string&& text) : text_(std::move(text)) { WipeString(text); }
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  ~WipedString() { WipeString(text_); }

  const std::string& str() const { return text_; }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

}  // namespace addon
