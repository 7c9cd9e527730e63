// Names that Windows keeps for devices, and names with a stream separator.
// A file name such as "nul.txt" or "COM1" opens a device rather than a file
// in any folder, and "a:b" writes the stream "b" of the file "a". Pure text
// rules, so they are tested on every system.
#pragma once

#include <cctype>
#include <string_view>

namespace addon::platform {

namespace windows_names_detail {

inline bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

// A digit after COM or LPT: 0-9, or a superscript one, two or three, as the
// ANSI code page writes them (a single byte) or as UTF-8 (two bytes).
inline bool IsPortDigit(std::string_view rest) {
  if (rest.size() == 1) {
    const auto c = static_cast<unsigned char>(rest[0]);
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
  }
  if (rest.size() == 2 && static_cast<unsigned char>(rest[0]) == 0xC2) {
    const auto c = static_cast<unsigned char>(rest[1]);
    return c == 0xB9 || c == 0xB2 || c == 0xB3;
  }
  return false;
}

}  // namespace windows_names_detail

// True for one path component that names a device (CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9, with or without an extension, in
// any case, spaces before the extension ignored) or holds a ":".
inline bool IsReservedWindowsName(std::string_view component) {
  using windows_names_detail::EqualsIgnoringCase;
  using windows_names_detail::IsPortDigit;
  if (component.find(':') != std::string_view::npos) return true;
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsIgnoringCase(base, device)) return true;
  }
  if (base.size() >= 4) {
    const std::string_view stem = base.substr(0, 3);
    if ((EqualsIgnoringCase(stem, "COM") || EqualsIgnoringCase(stem, "LPT")) &&
        IsPortDigit(base.substr(3))) {
      return true;
    }
  }
  return false;
}

}  // namespace addon::platform
