// The failure that the module's own routines raise. The message is what the
// script sees, word for word; the code names the kind of failure so that a
// caller can tell failures apart without matching texts; the result code is
// the zlib or unzip result behind the failure, where there is one.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace addon {

// One code per kind of failure. The texts are part of the module's interface:
// they reach the script as the error's `code` property. docs/error-codes.json
// lists every code the package gives; a test keeps this list equal to its
// module rows.
namespace failure_code {
inline constexpr const char kArguments[] = "ERR_ADDON_ARGUMENTS";
inline constexpr const char kNoKeyProvider[] = "ERR_ADDON_NO_KEY_PROVIDER";
inline constexpr const char kPackageOpen[] = "ERR_ADDON_PACKAGE_OPEN";
// Why a package could not be opened, for the promise forms, whose errors
// tell these apart; the synchronous exports keep kPackageOpen for all four.
inline constexpr const char kPackageMissing[] = "ERR_ADDON_PACKAGE_MISSING";
inline constexpr const char kPackageUnreadable[] = "ERR_ADDON_PACKAGE_UNREADABLE";
inline constexpr const char kNotAPackage[] = "ERR_ADDON_NOT_A_PACKAGE";
inline constexpr const char kPackageDamaged[] = "ERR_ADDON_PACKAGE_DAMAGED";
inline constexpr const char kEntryInfo[] = "ERR_ADDON_ENTRY_INFO";
inline constexpr const char kEntryOpen[] = "ERR_ADDON_ENTRY_OPEN";
inline constexpr const char kEntryRead[] = "ERR_ADDON_ENTRY_READ";
inline constexpr const char kEntryCheck[] = "ERR_ADDON_ENTRY_CHECK";
inline constexpr const char kWrongPassword[] = "ERR_ADDON_WRONG_PASSWORD";
inline constexpr const char kAuthenticationFailed[] = "ERR_ADDON_AUTHENTICATION_FAILED";
inline constexpr const char kOverlappingEntries[] = "ERR_ADDON_OVERLAPPING_ENTRIES";
inline constexpr const char kTargetFolder[] = "ERR_ADDON_TARGET_FOLDER";
inline constexpr const char kTargetExists[] = "ERR_ADDON_TARGET_EXISTS";
inline constexpr const char kTargetInUse[] = "ERR_ADDON_TARGET_IN_USE";
inline constexpr const char kLimit[] = "ERR_ADDON_LIMIT";
inline constexpr const char kAborted[] = "ERR_ADDON_ABORTED";
inline constexpr const char kPayloadTooShort[] = "ERR_ADDON_PAYLOAD_TOO_SHORT";
inline constexpr const char kPayloadInflate[] = "ERR_ADDON_PAYLOAD_INFLATE";
inline constexpr const char kPayloadTooLarge[] = "ERR_ADDON_PAYLOAD_TOO_LARGE";
inline constexpr const char kTextTooLong[] = "ERR_ADDON_TEXT_TOO_LONG";
inline constexpr const char kPathText[] = "ERR_ADDON_PATH_TEXT";
// The system ran out of descriptors (handles), inodes, disk space, quota or
// memory while a folder or a file was made.
inline constexpr const char kOutOfResources[] = "ERR_ADDON_OUT_OF_RESOURCES";
inline constexpr const char kSignatureMissing[] = "ERR_ADDON_SIGNATURE_MISSING";
inline constexpr const char kSignatureInvalid[] = "ERR_ADDON_SIGNATURE_INVALID";
// Anything else the module's own code raises (an allocation failure, a
// failure of a library call that has no kind of its own).
inline constexpr const char kInternal[] = "ERR_ADDON_INTERNAL";
}  // namespace failure_code

// The system's error behind a failure: its name ("EMFILE",
// "ERROR_DISK_FULL"), its number (errno, or the Windows error code), the
// call that met it, and the system's text for it.
struct SystemCause {
  std::string code;
  int number = 0;
  std::string syscall;
  std::string message;
};

class Failure : public std::runtime_error {
 public:
  Failure(const char* code, const std::string& message,
          std::optional<int> result_code = std::nullopt)
      : std::runtime_error(message), code_(code), detailed_code_(code), result_code_(result_code) {}
  Failure(const char* code, const std::string& message, int result_code, SystemCause cause)
      : std::runtime_error(message),
        code_(code),
        detailed_code_(code),
        result_code_(result_code),
        cause_(std::move(cause)) {}

  const char* code() const noexcept { return code_; }
  std::optional<int> result_code() const noexcept { return result_code_; }
  const std::optional<SystemCause>& cause() const noexcept { return cause_; }

  // What the promise forms report beside the message: a finer code where the
  // synchronous exports keep a coarse one, the entry at fault (empty: none)
  // and the system's error behind the failure.
  const char* detailed_code() const noexcept { return detailed_code_; }
  const std::string& entry() const noexcept { return entry_; }

  Failure& WithDetailedCode(const char* code) {
    detailed_code_ = code;
    return *this;
  }
  Failure& WithEntry(const std::string& name) {
    entry_ = name;
    return *this;
  }
  // The system's error behind a failure that the synchronous exports report
  // by their code alone (a package that cannot be opened): only the promise
  // forms show it.
  Failure& WithSystemError(std::optional<SystemCause> error) {
    system_error_ = std::move(error);
    return *this;
  }
  const std::optional<SystemCause>& system_error() const noexcept {
    return system_error_ ? system_error_ : cause_;
  }

 private:
  const char* code_;           // one of failure_code, static storage
  const char* detailed_code_;  // likewise; code_ unless a finer one is known
  std::optional<int> result_code_;
  std::string entry_;
  std::optional<SystemCause> cause_;  // shown by every form
  std::optional<SystemCause> system_error_;
};

}  // namespace addon
