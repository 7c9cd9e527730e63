#include "signing/request_token.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "common/failure.h"
#include "platform/calendar_clock.h"
#include "settings/build_settings.h"
#include "signing/base64.h"
#include "signing/json_text.h"
#include "signing/url_signer.h"

namespace addon {
namespace {

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// The token is the scheme label and its space, then four characters for
// every three bytes of the record's text or part of three.
void RequireTokenFits(std::size_t text_size, std::size_t output_limit) {
  constexpr std::size_t kLabelLength = (sizeof settings::CredentialPrefix - 1) + 1;
  const std::size_t groups = text_size / 3 + (text_size % 3 != 0);
  if (output_limit < kLabelLength || groups > (output_limit - kLabelLength) / 4) {
    throw Failure(failure_code::kTextTooLong,
                  "Request token is longer than the longest string the host accepts (" +
                      std::to_string(output_limit) + " bytes)");
  }
}

}  // namespace

std::int64_t ReadCalendarClock() { return platform::CalendarSeconds(); }

namespace {

constexpr std::size_t kMarkerLength = sizeof settings::TimestampMarker - 1;
// The marker and the Base64 of at most 20 characters (a sign and 19 digits).
constexpr std::size_t kStampCapacity = kMarkerLength + Base64Length(20);

// Writes the stamp to `out` (kStampCapacity bytes) and answers its length.
std::size_t WriteScrambledTimestamp(std::int64_t seconds, char* out) {
  // Clock values are far from the int64 limits; the sum cannot overflow for
  // any time the calendar can hold.
  const std::int64_t shifted = seconds + static_cast<std::int64_t>(settings::TimestampOffset);
  char digits[20];
  const auto count =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, shifted).ptr - digits);
  std::memcpy(out, settings::TimestampMarker, kMarkerLength);
  const char* end =
      WriteBase64(reinterpret_cast<const unsigned char*>(digits), count, out + kMarkerLength);
  return static_cast<std::size_t>(end - out);
}

}  // namespace

std::string ScrambleTimestamp(std::int64_t seconds) {
  char stamp[kStampCapacity];
  return std::string(stamp, WriteScrambledTimestamp(seconds, stamp));
}

std::size_t WriteRequestToken(std::string_view url, std::string_view user_id, bool member,
                              std::string_view user_token, std::int32_t fl, std::int32_t lc,
                              std::string_view campaign, std::size_t output_limit,
                              TokenBuffer& token, CalendarClock clock) {
  char stamp[kStampCapacity];
  const std::size_t stamp_size = WriteScrambledTimestamp(clock(), stamp);
  char signature[kUrlSignatureSize];
  SignUrl(url, signature);

  // The record's members, in the order of their keys, referring to the
  // caller's bytes; each string counts up to its first zero byte.
  const JsonMember record[] = {
      JsonMember::String("campaign", campaign),
      JsonMember::Integer("fl", fl),
      JsonMember::Integer("lc", lc),
      JsonMember::String("t", std::string_view(stamp, stamp_size)),
      JsonMember::String("token", user_token),
      JsonMember::String("urlsign", std::string_view(signature, sizeof signature)),
      JsonMember::String("userid", user_id),
      JsonMember::Boolean("v_lumo", member),
  };
  constexpr std::size_t kMembers = sizeof record / sizeof record[0];

  // The text holds at least the bytes of its strings; when even those make
  // the token too long, the text is not built (it would take as much memory
  // again as the arguments, which a 32-bit process may not have).
  std::size_t least_text_size = 0;
  for (const JsonMember& field : record) {
    if (field.kind == JsonMember::Kind::kString) least_text_size += UpToZero(field.text).size();
  }
  RequireTokenFits(least_text_size, output_limit);

  const std::size_t text_size = StyledJsonSize(record, kMembers);
  RequireTokenFits(text_size, output_limit);
  ScratchBuffer<kInlineTokenSize> text(text_size);
  WriteStyledJson(record, kMembers, text.data());

  constexpr std::size_t kPrefixLength = sizeof settings::CredentialPrefix - 1;
  const std::size_t size = kPrefixLength + 1 + Base64Length(text_size);
  token.Renew(size);
  char* out = token.data();
  std::memcpy(out, settings::CredentialPrefix, kPrefixLength);
  out[kPrefixLength] = ' ';
  WriteBase64(reinterpret_cast<const unsigned char*>(text.data()), text_size,
              out + kPrefixLength + 1);
  return size;
}

std::string BuildRequestToken(std::string_view url, std::string_view user_id, bool member,
                              std::string_view user_token, std::int32_t fl, std::int32_t lc,
                              std::string_view campaign, std::size_t output_limit,
                              CalendarClock clock) {
  TokenBuffer token(0);
  const std::size_t size = WriteRequestToken(url, user_id, member, user_token, fl, lc, campaign,
                                             output_limit, token, clock);
  return std::string(token.data(), size);
}

}  // namespace addon
