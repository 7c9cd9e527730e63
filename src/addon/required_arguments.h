// The prologue shared by the handlers that check their arguments: first the
// exact count, then the primitive-string test of the listed arguments in
// increasing order. A failure throws a Failure of kind kArguments, which the
// call boundary raises as a script TypeError before anything has been
// converted.
#pragma once

#include <napi.h>

#include <cstddef>
#include <initializer_list>

namespace addon {

inline constexpr char kWrongArgumentCount[] = "Wrong number of arguments";
inline constexpr char kWrongArguments[] = "Wrong arguments";

void RequireArguments(const Napi::CallbackInfo& info, std::size_t count,
                      std::initializer_list<std::size_t> string_arguments);

}  // namespace addon
