#include "archive/path_text.h"

#include <iostream>
#include <stdexcept>

#include "platform/file_system.h"

namespace addon {
namespace {

template <typename Text>
Text UpToFirstZero(Text text) {
  return text.substr(0, text.find(typename Text::value_type{0}));
}

[[noreturn]] void Fail(const char* message) {
  std::cerr << message << std::flush;
  throw std::runtime_error(message);
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
  std::optional<std::wstring> wide = platform::WideFromUtf8(UpToFirstZero(utf8));
  if (!wide) Fail(kUtf8ToWideFailure);
  return std::move(*wide);
}

std::string WideToNarrow(std::wstring_view wide) {
  std::optional<std::string> narrow = platform::NarrowFromWide(UpToFirstZero(wide));
  if (!narrow) Fail(kWideToNarrowFailure);
  return std::move(*narrow);
}

}  // namespace addon
