#include "addon/required_arguments.h"

#include "common/failure.h"

namespace addon {

void RequireArguments(const Napi::CallbackInfo& info, std::size_t count,
                      std::initializer_list<std::size_t> string_arguments) {
  if (info.Length() != count) throw Failure(failure_code::kArguments, kWrongArgumentCount);
  for (std::size_t index : string_arguments) {
    // A String object made with `new String` is an object, not a string.
    if (!info[index].IsString()) throw Failure(failure_code::kArguments, kWrongArguments);
  }
}

}  // namespace addon
