// The prologue shared by the handlers that check their arguments: first the
// exact count, then the primitive-string test of the listed arguments in
// increasing order. A failure throws an ArgumentError, which the call
// boundary raises as a script TypeError before anything has been converted.
#pragma once

#include <napi.h>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace addon {

inline constexpr char kWrongArgumentCount[] = "Wrong number of arguments";
inline constexpr char kWrongArguments[] = "Wrong arguments";

class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

void RequireArguments(const Napi::CallbackInfo& info, std::size_t count,
                      std::initializer_list<std::size_t> string_arguments);

}  // namespace addon
