#include "addon/key_provider.h"

#include <memory>

#include "addon/handlers.h"
#include "common/failure.h"

namespace addon {
namespace {

// The environment's slot, or null before the first `i`.
KeyProvider* FindKeyProvider(Napi::Env env) { return env.GetInstanceData<KeyProvider>(); }

KeyProvider& KeyProviderOf(Napi::Env env) {
  if (KeyProvider* slot = FindKeyProvider(env)) return *slot;
  auto slot = std::make_unique<KeyProvider>();
  // The environment deletes the slot in its cleanup, releasing the reference
  // while the environment still exists.
  env.SetInstanceData(slot.get());
  return *slot.release();
}

}  // namespace

void KeyProvider::Replace(const Napi::Value& value) {
  // The new reference is made first: if the host refuses it, nothing changes.
  // The move then releases the previous one; if that fails, the slot keeps
  // it and the new reference is released with `fresh`.
  Napi::FunctionReference fresh = Napi::Persistent(value.As<Napi::Function>());
  provider_ = std::move(fresh);
}

Napi::Value KeyProvider::Call() const {
  // The wrapper opens an escapable scope, calls with the given receiver and
  // escapes the result. A provider stopped by its worker's termination or exit
  // leaves a termination marker in place of an exception; the call boundary
  // drops it rather than throw it on.
  return provider_.Call(provider_.Env().Undefined(), {});
}

Napi::Value CallKeyProvider(Napi::Env env) {
  const KeyProvider* slot = FindKeyProvider(env);
  if (slot == nullptr || slot->empty()) {
    // An Error, not a TypeError: it stands for a script that skipped a step.
    Napi::Error error = Napi::Error::New(env, "No key provider registered: call i(provider) first");
    error.Set("code", Napi::String::New(env, failure_code::kNoKeyProvider));
    throw std::move(error);
  }
  return slot->Call();
}

Napi::Value RegisterKeyProvider(const Napi::CallbackInfo& info) {
  KeyProviderOf(info.Env()).Replace(info[0]);
  return info.Env().Undefined();
}

}  // namespace addon
