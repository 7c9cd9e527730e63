#include "signing/request_token.h"

#include <json/value.h>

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

using Key = Json::StaticString;

// A record string that refers to the caller's bytes instead of copying them;
// jsoncpp reads such a string up to its first zero byte, which is where the
// token's text ends a string anyway. The bytes outlive the record.
Json::Value Text(const std::string& bytes) {
  return Json::Value(Json::StaticString(bytes.c_str()));
}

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

std::string BuildRequestToken(const std::string& url, const std::string& user_id, bool member,
                              const std::string& user_token, std::int32_t fl, std::int32_t lc,
                              const std::string& campaign, std::size_t output_limit,
                              CalendarClock clock) {
  const std::string stamp = ScrambleTimestamp(clock());
  const std::string signature = SignUrl(url);

  // Keys are literals, so the record need not copy them either.
  Json::Value record(Json::objectValue);
  record[Key("token")] = Text(user_token);
  record[Key("userid")] = Text(user_id);
  record[Key("v_lumo")] = member;
  record[Key("fl")] = fl;
  record[Key("lc")] = lc;
  record[Key("campaign")] = Text(campaign);
  record[Key("t")] = Text(stamp);
  record[Key("urlsign")] = Text(signature);

  // The text holds at least the bytes of its strings; when even those make
  // the token too long, the text is not built (it would take as much memory
  // again as the arguments, which a 32-bit process may not have).
  std::size_t least_text_size = 0;
  for (const std::string* member : {&user_token, &user_id, &campaign, &stamp, &signature}) {
    least_text_size += std::strlen(member->c_str());
  }
  RequireTokenFits(least_text_size, output_limit);

  const std::string text = WriteStyledJson(record);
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
  std::string token = settings::CredentialPrefix;
  token += ' ';
  AppendBase64(token, text);
  return token;
}

}  // namespace addon
