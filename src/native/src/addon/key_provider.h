// The key provider: a script function registered with `i` that `d` and `e`
// call back for a string. The slot belongs to the host environment (the
// main thread and each worker have their own) and is released by that
// environment's cleanup, never by a static destructor that would run after
// the environment is gone.
#pragma once

#include <napi.h>

#include <vector>

namespace addon {

class KeyProvider {
 public:
  KeyProvider() = default;
  KeyProvider(const KeyProvider&) = delete;
  KeyProvider& operator=(const KeyProvider&) = delete;
  ~KeyProvider();

  // Holds `value` by a strong reference in place of the previous provider.
  // A failure leaves the previous provider in place.
  void Replace(napi_env env, napi_value value);

  bool empty() const { return reference_ == nullptr; }
  napi_env env() const { return env_; }
  napi_ref reference() const { return reference_; }

 private:
  napi_env env_ = nullptr;
  napi_ref reference_ = nullptr;
};

// The environment's slot, made on first use.
KeyProvider& KeyProviderOf(napi_env env);

// Calls the registered provider with `arguments`, receiver undefined, and
// returns its result unconverted. A provider's exception is thrown on as a
// Napi::Error holding that same value; with no provider registered an Error
// says so.
Napi::Value CallKeyProvider(napi_env env, const std::vector<napi_value>& arguments);

}  // namespace addon
