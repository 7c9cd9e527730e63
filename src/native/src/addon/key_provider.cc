#include "addon/key_provider.h"

#include <memory>

#include "addon/handlers.h"
#include "addon/host_status.h"
#include "addon/script_values.h"

namespace addon {

KeyProvider::~KeyProvider() {
  // Runs from the environment's cleanup, while the environment still exists.
  if (reference_ != nullptr) napi_delete_reference(env_, reference_);
}

void KeyProvider::Replace(napi_env env, napi_value value) {
  napi_ref fresh = nullptr;
  ThrowIfFailed(env, napi_create_reference(env, value, 1, &fresh));
  if (reference_ != nullptr) {
    napi_status status = napi_delete_reference(env_, reference_);
    if (status != napi_ok) {
      Napi::Error failure = Napi::Error::New(env);  // read the error before the next call
      napi_delete_reference(env, fresh);
      throw failure;
    }
  }
  env_ = env;
  reference_ = fresh;
}

KeyProvider& KeyProviderOf(napi_env env) {
  void* data = nullptr;
  ThrowIfFailed(env, napi_get_instance_data(env, &data));
  if (data != nullptr) return *static_cast<KeyProvider*>(data);

  auto slot = std::make_unique<KeyProvider>();
  auto release = [](napi_env, void* finalize_data, void*) {
    std::unique_ptr<KeyProvider>(static_cast<KeyProvider*>(finalize_data));
  };
  ThrowIfFailed(env, napi_set_instance_data(env, slot.get(), release, nullptr));
  return *slot.release();  // now owned by the environment
}

Napi::Value CallKeyProvider(napi_env env, const std::vector<napi_value>& arguments) {
  void* data = nullptr;
  ThrowIfFailed(env, napi_get_instance_data(env, &data));
  const auto* slot = static_cast<const KeyProvider*>(data);
  if (slot == nullptr || slot->empty()) {
    throw Napi::Error::New(env, "No key provider registered: call i(provider) first");
  }

  Napi::EscapableHandleScope scope(slot->env());
  napi_value provider;
  ThrowIfFailed(env, napi_get_reference_value(slot->env(), slot->reference(), &provider));
  napi_value receiver;
  ThrowIfFailed(env, napi_get_undefined(env, &receiver));
  napi_value result;
  // A provider that is stopped by the worker's termination or exit leaves
  // behind a termination marker, not an exception that could be thrown on:
  // ThrowIfFailed takes it, and the call boundary then drops it.
  ThrowIfFailed(env, napi_call_function(env, receiver, provider, arguments.size(), arguments.data(),
                                        &result));
  return scope.Escape(result);
}

Napi::Value RegisterKeyProvider(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  KeyProviderOf(env).Replace(env, info[0]);
  return MakeUndefined(env);
}

}  // namespace addon
