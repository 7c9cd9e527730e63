// The messages that end an extraction at one entry. The texts are those that
// the application's callers already match, their wording included.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace addon {

// The entry's data could not be opened; the code is shown as unsigned 32-bit.
inline std::runtime_error EntryOpenFailure(int code, const std::string& name) {
  return std::runtime_error("Error " + std::to_string(static_cast<std::uint32_t>(code)) +
                            " opening internal file '" + name + "' in zip");
}

// The data was copied but did not verify when the entry was closed.
inline std::runtime_error EntryCloseFailure(int code, const std::string& name) {
  return std::runtime_error("Error " + std::to_string(code) + " openinginternal file '" + name +
                            "' in zip");
}

// Reading or writing the data failed part way.
inline std::runtime_error EntryReadFailure(int code, const std::string& name) {
  return std::runtime_error("Error " + std::to_string(code) + " reading internal file '" + name +
                            "' in zip");
}

}  // namespace addon
