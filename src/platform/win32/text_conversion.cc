// Path text on Windows: UTF-8 from the script becomes UTF-16, and UTF-16
// becomes the ANSI code page, the narrow encoding that the C runtime's file
// functions and CreateFileA take.
#include <string>

#include "platform/file_system.h"
#include "platform/win32/win32_handle.h"

namespace addon::platform {

std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
  const std::string text(utf8);  // the system call takes zero-terminated text
  const int measured = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (measured <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(measured), L'\0');
  const int converted = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), measured);
  if (converted != measured) return std::nullopt;
  wide.resize(static_cast<std::size_t>(converted) - 1);  // without the terminator
  return wide;
}

std::optional<std::string> NarrowFromWide(std::wstring_view wide) {
  const std::wstring text(wide);
  // The UTF-8 size is never smaller than the size in an ANSI code page.
  const int room = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (room <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(room), '\0');
  // A character that the code page lacks becomes its default character.
  const int converted =
      WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow.data(), room, nullptr, nullptr);
  if (converted <= 0) return std::nullopt;
  narrow.resize(static_cast<std::size_t>(converted) - 1);
  return narrow;
}

}  // namespace addon::platform
