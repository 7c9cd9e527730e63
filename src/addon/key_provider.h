// The key provider: a script function registered with `i` that `d` and `e`
// call back for a string. The slot belongs to the host environment (the
// main thread and each worker have their own) and is released by that
// environment's cleanup, never by a static destructor that would run after
// the environment is gone.
#pragma once

#include <napi.h>

namespace addon {

class KeyProvider {
 public:
  // Holds `value` by a strong reference in place of the previous provider.
  // Any value the host can reference is accepted; one that cannot be called
  // fails only when it is called. A failure leaves the previous provider in
  // place.
  void Replace(const Napi::Value& value);

  bool empty() const { return provider_.IsEmpty(); }

  // Calls the provider with no arguments and receiver undefined, and returns
  // its result unconverted. A provider's exception is thrown on as a
  // Napi::Error holding that same value.
  Napi::Value Call() const;

 private:
  Napi::FunctionReference provider_;
};

// Calls the provider registered in `env`; with none registered an Error says
// so, with the code kNoKeyProvider.
Napi::Value CallKeyProvider(Napi::Env env);

}  // namespace addon
