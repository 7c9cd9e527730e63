#include "addon/external_string.h"
#include "addon/handlers.h"
#include "addon/required_arguments.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "common/scratch_buffer.h"
#include "signing/password.h"

namespace addon {

namespace {
// A text of up to 2 KiB gives a password that fits here.
constexpr std::size_t kInlinePasswordSize = 3072;
}  // namespace

Napi::Value DerivePasswordHandler(const Napi::CallbackInfo& info) {
  RequireArguments(info, 1, {0});
  // The text is the password but for its prefix: both are wiped after use.
  const Utf8Text text(info[0], Utf8Text::Secrecy::kSecret);
  const std::size_t size = DerivedPasswordSize(text.size(), kLargestScriptStringBytes);
  ScratchBuffer<kInlinePasswordSize> password(size);
  password.WipeOnEnd(size);
  WriteDerivedPassword(text.view(), password.data());
  napi_value external = nullptr;
  if (size >= kExternalStringFrom &&
      MakeExternalAsciiString(info.Env(), password.data(), size, size, true, &external)) {
    password.Release();  // the host's now, wiped when it frees it
    return Napi::String(info.Env(), external);
  }
  return MakeAsciiString(info.Env(), std::string_view(password.data(), size));
}

}  // namespace addon
