// The seven script functions of the module, in the order of the export table.
#pragma once

#include <napi.h>

namespace addon {

Napi::Value ExtractWithProvidedKey(const Napi::CallbackInfo& info);    // "e"
Napi::Value ExtractWithPassword(const Napi::CallbackInfo& info);       // "u"
Napi::Value BuildRequestTokenHandler(const Napi::CallbackInfo& info);  // "g"
Napi::Value SignUrlHandler(const Napi::CallbackInfo& info);            // "h"
Napi::Value DecodePayloadHandler(const Napi::CallbackInfo& info);      // "d"
Napi::Value DerivePasswordHandler(const Napi::CallbackInfo& info);     // "pwd"
Napi::Value RegisterKeyProvider(const Napi::CallbackInfo& info);       // "i"

// Not one of the seven: the key-provider step of d and e alone, set on the
// function `i` under the registered symbol kProvidedKeySymbol, not enumerable.
Napi::Value ProvidedKeyHandler(const Napi::CallbackInfo& info);
inline constexpr const char* kProvidedKeySymbol = "addon.providedKey";

// Not one of the seven either: the extraction of the promise forms, with an
// abort flag, limits, progress and a report (promise_extraction_handler.cc),
// set on `i` under kExtractSymbol, not enumerable.
Napi::Value PromiseExtractionHandler(const Napi::CallbackInfo& info);
inline constexpr const char* kExtractSymbol = "addon.extract";

// And d for the promise forms (payload_handler.cc): the same decoding, with
// an abort flag (payload, { abort: Int32Array over a SharedArrayBuffer })
// read between inflate passes, and nothing written to standard output; a
// failure carries `inflateResults`, the codes of the passes made. Set on `i`
// under kDecodeSymbol, not enumerable.
Napi::Value PromiseDecodeHandler(const Napi::CallbackInfo& info);
inline constexpr const char* kDecodeSymbol = "addon.decode";

// The most threads an extraction's `threads` option may ask for
// (ThreadPool::kMostThreads), a number on `i` under kMostThreadsSymbol.
inline constexpr const char* kMostThreadsSymbol = "addon.mostThreads";

}  // namespace addon
