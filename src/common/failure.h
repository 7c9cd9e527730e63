// The failure that the module's own routines raise. The message is what the
// script sees, word for word; the code names the kind of failure so that a
// caller can tell failures apart without matching texts; the result code is
// the zlib or unzip result behind the failure, where there is one.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace addon {

// One code per kind of failure. The texts are part of the module's interface:
// they reach the script as the error's `code` property. docs/error-codes.json
// lists every code the package gives; a test keeps this list equal to its
// module rows.
namespace failure_code {
inline constexpr const char kArguments[] = "ERR_ADDON_ARGUMENTS";
inline constexpr const char kNoKeyProvider[] = "ERR_ADDON_NO_KEY_PROVIDER";
inline constexpr const char kPackageOpen[] = "ERR_ADDON_PACKAGE_OPEN";
inline constexpr const char kEntryInfo[] = "ERR_ADDON_ENTRY_INFO";
inline constexpr const char kEntryOpen[] = "ERR_ADDON_ENTRY_OPEN";
inline constexpr const char kEntryRead[] = "ERR_ADDON_ENTRY_READ";
inline constexpr const char kEntryCheck[] = "ERR_ADDON_ENTRY_CHECK";
inline constexpr const char kWrongPassword[] = "ERR_ADDON_WRONG_PASSWORD";
inline constexpr const char kAuthenticationFailed[] = "ERR_ADDON_AUTHENTICATION_FAILED";
inline constexpr const char kOverlappingEntries[] = "ERR_ADDON_OVERLAPPING_ENTRIES";
inline constexpr const char kTargetFolder[] = "ERR_ADDON_TARGET_FOLDER";
inline constexpr const char kLimit[] = "ERR_ADDON_LIMIT";
inline constexpr const char kAborted[] = "ERR_ADDON_ABORTED";
inline constexpr const char kPayloadTooShort[] = "ERR_ADDON_PAYLOAD_TOO_SHORT";
inline constexpr const char kPayloadInflate[] = "ERR_ADDON_PAYLOAD_INFLATE";
inline constexpr const char kPayloadTooLarge[] = "ERR_ADDON_PAYLOAD_TOO_LARGE";
inline constexpr const char kTextTooLong[] = "ERR_ADDON_TEXT_TOO_LONG";
inline constexpr const char kPathText[] = "ERR_ADDON_PATH_TEXT";
inline constexpr const char kSignatureMissing[] = "ERR_ADDON_SIGNATURE_MISSING";
inline constexpr const char kSignatureInvalid[] = "ERR_ADDON_SIGNATURE_INVALID";
// Anything else the module's own code raises (an allocation failure, a
// failure of a library call that has no kind of its own).
inline constexpr const char kInternal[] = "ERR_ADDON_INTERNAL";
}  // namespace failure_code

class Failure : public std::runtime_error {
 public:
  Failure(const char* code, const std::string& message,
          std::optional<int> result_code = std::nullopt)
      : std::runtime_error(message), code_(code), result_code_(result_code) {}

  const char* code() const noexcept { return code_; }
  std::optional<int> result_code() const noexcept { return result_code_; }

 private:
  const char* code_;  // one of failure_code, static storage
  std::optional<int> result_code_;
};

}  // namespace addon
