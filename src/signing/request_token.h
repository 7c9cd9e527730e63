// The authorization token that goes with a server request: the credential
// prefix, one space, and the Base64 of the record's JSON text (json_text.h).
// The record holds the caller's fields, the URL's signature and a scrambled
// timestamp taken from the clock at the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/scratch_buffer.h"

namespace addon {

// Seconds since 1970-01-01 00:00 UTC, or -1 when the clock cannot be read.
using CalendarClock = std::int64_t (*)();
std::int64_t ReadCalendarClock();

// The "t" member: the timestamp marker, then the Base64 of the decimal
// digits of `seconds` + the timestamp offset.
std::string ScrambleTimestamp(std::int64_t seconds);

// The strings are byte strings; the record holds each of them up to its first
// zero byte, as the token's text writes them. A token longer than
// `output_limit` bytes is not encoded: a Failure (kTextTooLong) says so.
std::string BuildRequestToken(std::string_view url, std::string_view user_id, bool member,
                              std::string_view user_token, std::int32_t fl, std::int32_t lc,
                              std::string_view campaign, std::size_t output_limit,
                              CalendarClock clock = ReadCalendarClock);

// The same token written into `token`, renewed to its length (a token of
// short fields fits on the stack), with the same failures; answers the
// token's length.
inline constexpr std::size_t kInlineTokenSize = 1024;
using TokenBuffer = ScratchBuffer<kInlineTokenSize>;
std::size_t WriteRequestToken(std::string_view url, std::string_view user_id, bool member,
                              std::string_view user_token, std::int32_t fl, std::int32_t lc,
                              std::string_view campaign, std::size_t output_limit,
                              TokenBuffer& token, CalendarClock clock = ReadCalendarClock);

}  // namespace addon
