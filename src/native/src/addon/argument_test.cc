#include "addon/argument_test.h"

#include "addon/host_status.h"

namespace addon {

void RequireArguments(const Napi::CallbackInfo& info, std::size_t count,
                      std::initializer_list<std::size_t> string_arguments) {
  if (info.Length() != count) throw ArgumentError(kWrongArgumentCount);
  for (std::size_t index : string_arguments) {
    napi_valuetype type;
    ThrowIfFailed(info.Env(), napi_typeof(info.Env(), info[index], &type));
    // A String object made with `new String` is an object, not a string.
    if (type != napi_string) throw ArgumentError(kWrongArguments);
  }
}

}  // namespace addon
