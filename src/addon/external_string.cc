#include "addon/external_string.h"

#include <cstdint>
#include <cstdlib>

#include "common/wipe.h"
#include "platform/host_functions.h"

namespace addon {
namespace {

using CreateExternalLatin1 = napi_status(NAPI_CDECL*)(napi_env env, char* bytes, std::size_t size,
                                                      napi_finalize finalize, void* hint,
                                                      napi_value* result, bool* copied);

CreateExternalLatin1 HostFunction() {
  static const auto create = reinterpret_cast<CreateExternalLatin1>(
      platform::FindHostFunction("node_api_create_external_string_latin1"));
  return create;
}

// The memory counts as the host's external memory while the string holds
// it, so that its collector comes round as often as the memory asks: a
// string's own few bytes would not bring it, and the memory of every result
// made meanwhile would pile up.
void CountExternal(napi_env env, std::size_t size, bool held) {
  std::int64_t total = 0;
  const auto change = static_cast<std::int64_t>(size);
  napi_adjust_external_memory(env, held ? change : -change, &total);
}

// The finalizers touch no script value: the host may call them while it
// collects garbage, and after the environment has ended (with a null env,
// when nothing is counted any more).
void NAPI_CDECL FreeBytes(napi_env env, void* bytes, void* held) {
  const auto count = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(held));
  std::free(bytes);
  if (env != nullptr) CountExternal(env, count, false);
}

void NAPI_CDECL WipeAndFreeBytes(napi_env env, void* bytes, void* held) {
  WipeBytes(bytes, static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(held)));
  FreeBytes(env, bytes, held);
}

}  // namespace

bool MakeExternalAsciiString(napi_env env, char* bytes, std::size_t size, std::size_t held,
                             bool wipe, napi_value* result) {
  const CreateExternalLatin1 create = HostFunction();
  if (create == nullptr) return false;
  // Counted first: a host that copies calls the finalizer before it
  // returns, which takes the count back.
  CountExternal(env, held, true);
  bool copied = false;
  if (create(env, bytes, size, wipe ? WipeAndFreeBytes : FreeBytes,
             reinterpret_cast<void*>(static_cast<std::uintptr_t>(held)), result,
             &copied) == napi_ok) {
    return true;
  }
  CountExternal(env, held, false);
  return false;
}

}  // namespace addon
