#include "signing/request_token.h"

#include <json/value.h>

#include <ctime>
#include <limits>
#include <stdexcept>

#include "settings/build_settings.h"
#include "signing/base64.h"
#include "signing/json_text.h"
#include "signing/url_signer.h"

namespace addon {
namespace {

// A Json::Value string that keeps every byte, zero bytes included; the
// writer decides where a string ends.
Json::Value ByteString(std::string_view bytes) {
  return Json::Value(bytes.data(), bytes.data() + bytes.size());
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
  stamp += Base64Encode(std::to_string(shifted));
  return stamp;
}

std::string BuildRequestToken(std::string_view url, std::string_view user_id, bool member,
                              std::string_view user_token, std::int32_t fl, std::int32_t lc,
                              std::string_view campaign, CalendarClock clock) {
  Json::Value record(Json::objectValue);
  record["token"] = ByteString(user_token);
  record["userid"] = ByteString(user_id);
  record["v_lumo"] = member;
  record["fl"] = fl;
  record["lc"] = lc;
  record["campaign"] = ByteString(campaign);
  record["t"] = ScrambleTimestamp(clock());
  record["urlsign"] = SignUrl(url);

  const std::string text = WriteStyledJson(record);
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("request token too long");
  }
  std::string token = settings::CredentialPrefix;
  token += ' ';
  token += Base64Encode(text);
  return token;
}

}  // namespace addon
