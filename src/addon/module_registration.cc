// How the host finds the module: a static module record handed to
// napi_module_register by the start-up hook while the library loads, and
// ModuleInit, which sets the seven script functions on the exports object
// (and three internal functions and the thread bound under symbols on `i`).
#include <napi.h>

#include <string_view>

#include "addon/call_boundary.h"
#include "addon/handlers.h"
#include "common/thread_pool.h"
#include "platform/startup_hook.h"

namespace addon {
namespace {

struct ExportEntry {
  std::string_view name;
  Handler handler;
};

// Property order on the exports object is this table's order.
constexpr ExportEntry kExportTable[] = {
    {"e", CallBoundary<ExtractWithProvidedKey>},   {"u", CallBoundary<ExtractWithPassword>},
    {"g", CallBoundary<BuildRequestTokenHandler>}, {"h", CallBoundary<SignUrlHandler>},
    {"d", CallBoundary<DecodePayloadHandler>},     {"pwd", CallBoundary<DerivePasswordHandler>},
    {"i", CallBoundary<RegisterKeyProvider>},
};

Napi::Object ModuleInit(Napi::Env env, Napi::Object exports) {
  for (const ExportEntry& entry : kExportTable) {
    Napi::Function function = Napi::Function::New(env, entry.handler);
    if (entry.name == "i") {
      // Internal, for the promise forms: the key-provider step of d and e
      // alone, their extraction with options and a report, and their
      // decoding with an abort flag, hung on `i` under registered symbols
      // and not enumerable, so the exports object itself keeps exactly the
      // seven functions.
      function.DefineProperty(Napi::PropertyDescriptor::Value(
          Napi::Symbol::For(env, kProvidedKeySymbol),
          Napi::Function::New(env, CallBoundary<ProvidedKeyHandler>, "providedKey"), napi_default));
      function.DefineProperty(Napi::PropertyDescriptor::Value(
          Napi::Symbol::For(env, kExtractSymbol),
          Napi::Function::New(env, CallBoundary<PromiseExtractionHandler>, "extract"),
          napi_default));
      function.DefineProperty(Napi::PropertyDescriptor::Value(
          Napi::Symbol::For(env, kDecodeSymbol),
          Napi::Function::New(env, CallBoundary<PromiseDecodeHandler>, "decode"), napi_default));
      // The most threads one extraction reads with, for the promise forms'
      // own check of the count a caller configures.
      function.DefineProperty(Napi::PropertyDescriptor::Value(
          Napi::Symbol::For(env, kMostThreadsSymbol),
          Napi::Number::New(env, static_cast<double>(ThreadPool::kMostThreads)), napi_default));
    }
    exports.Set(Napi::String::New(env, entry.name.data(), entry.name.size()), function);
  }
  // The extraction threads that this environment's calls left idle end with
  // it, rather than after their idle time (its calls have all returned by
  // then); threads at work for another environment go on.
  napi_add_env_cleanup_hook(
      env, [](void*) { ThreadPool::Shared().EndIdleThreads(); }, nullptr);
  return exports;
}

napi_value RegisterFunction(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, ModuleInit);
}

napi_module module_record = {
    /* nm_version */ 1,
    /* nm_flags */ 0,
    /* nm_filename */ __FILE__,
    /* nm_register_func */ RegisterFunction,
    /* nm_modname */ "addon",
    /* nm_priv */ nullptr,
    /* reserved */ {nullptr, nullptr, nullptr, nullptr},
};

void RegisterAddon() { napi_module_register(&module_record); }

}  // namespace
}  // namespace addon

// The only entry point for the host: registration goes through this hook.
ADDON_STARTUP_HOOK(_register_addon_, addon::RegisterAddon);
