#include "signing/request_token.h"

#include <cstring>
#include <ctime>
#include <limits>

#include "common/failure.h"
#include "settings/build_settings.h"
#include "signing/base64.h"
#include "signing/json_text.h"
#include "signing/url_signer.h"

namespace addon {
namespace {

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// The record's text beyond its strings: the frame, eight keys with their
// quotes, indents, separators and line ends, two integers and a boolean.
constexpr std::size_t kRecordLayoutSize = 192;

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

std::int64_t ReadCalendarClock() {
  const std::time_t now = std::time(nullptr);
  return now == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(now);
}

std::string ScrambleTimestamp(std::int64_t seconds) {
  // Clock values are far from the int64 limits; the sum cannot overflow for
  // any time the calendar can hold.
  const std::int64_t shifted = seconds + static_cast<std::int64_t>(settings::TimestampOffset);
  std::string stamp = settings::TimestampMarker;
  AppendBase64(stamp, std::to_string(shifted));
  return stamp;
}

std::string BuildRequestToken(std::string_view url, std::string_view user_id, bool member,
                              std::string_view user_token, std::int32_t fl, std::int32_t lc,
                              std::string_view campaign, std::size_t output_limit,
                              CalendarClock clock) {
  const std::string stamp = ScrambleTimestamp(clock());
  char signature[kUrlSignatureSize];
  SignUrl(url, signature);

  // The record's members, in the order of their keys, referring to the
  // caller's bytes; each string counts up to its first zero byte.
  const JsonMember record[] = {
      JsonMember::String("campaign", campaign),
      JsonMember::Integer("fl", fl),
      JsonMember::Integer("lc", lc),
      JsonMember::String("t", stamp),
      JsonMember::String("token", user_token),
      JsonMember::String("urlsign", std::string_view(signature, sizeof signature)),
      JsonMember::String("userid", user_id),
      JsonMember::Boolean("v_lumo", member),
  };

  // The text holds at least the bytes of its strings; when even those make
  // the token too long, the text is not built (it would take as much memory
  // again as the arguments, which a 32-bit process may not have).
  std::size_t least_text_size = 0;
  for (const JsonMember& field : record) {
    if (field.kind == JsonMember::Kind::kString) least_text_size += UpToZero(field.text).size();
  }
  RequireTokenFits(least_text_size, output_limit);

  std::string text;
  text.reserve(kRecordLayoutSize + least_text_size);
  AppendStyledJson(text, record, sizeof record / sizeof record[0]);
  RequireTokenFits(text.size(), output_limit);
  // AppendBase64 counts in 32 bits. Where std::size_t is no wider (the 32-bit
  // build) there is nothing to narrow. On a 64-bit build a text that passed
  // the test above is longer only under a limit past 5 GiB, which no host's
  // strings reach (the module passes its own, below 2^29), so only a direct
  // caller with such a limit can fail here.
  if constexpr (sizeof(std::size_t) > sizeof(std::uint32_t)) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw Failure(failure_code::kTextTooLong, "request token too long");
    }
  }
  constexpr std::size_t kPrefixLength = sizeof settings::CredentialPrefix - 1;
  std::string token(kPrefixLength + 1 + Base64Length(text.size()), '\0');
  std::memcpy(token.data(), settings::CredentialPrefix, kPrefixLength);
  token[kPrefixLength] = ' ';
  WriteBase64(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
              token.data() + kPrefixLength + 1);
  return token;
}

}  // namespace addon
