#include "addon/handlers.h"
#include "addon/key_provider.h"
#include "addon/script_values.h"

namespace addon {

// The key-provider step of `d` and `e` alone: calls the provider and tests
// its result exactly as they do, then hands back the string itself. The
// promise forms take it on the calling thread and run the work elsewhere.
Napi::Value ProvidedKeyHandler(const Napi::CallbackInfo& info) {
  Napi::Value key = CallKeyProvider(info.Env());
  ReadSecretUtf8String(key);  // the same string test as d and e
  return key;
}

}  // namespace addon
