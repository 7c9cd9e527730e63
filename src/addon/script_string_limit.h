// The largest byte string that is sure to become a script string.
#pragma once

#include <cstddef>

namespace addon {

// V8 refuses strings longer than v8::String::kMaxLength UTF-16 code units:
// (1 << 28) - 16 in a 32-bit process (the 32-bit Windows build) and
// (1 << 29) - 24 in a 64-bit one. napi_create_string_utf8 also refuses
// lengths above INT_MAX, which both values stay below. One UTF-8 byte never
// yields more than one code unit (a four-byte sequence yields two), so any
// output up to this many bytes is accepted, whatever it holds. Text with
// multi-byte characters could be longer in bytes and still fit, but holding
// up to three times the limit in memory, twice over while the host converts
// it, is not workable in a 32-bit host; the byte count is the bound we keep.
inline constexpr std::size_t kLargestScriptStringBytes =
    sizeof(void*) == 4 ? (std::size_t{1} << 28) - 16 : (std::size_t{1} << 29) - 24;

}  // namespace addon
