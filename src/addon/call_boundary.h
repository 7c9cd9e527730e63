// The call boundary around every handler. node-addon-api's own wrapper throws
// a Napi::Error's value into the script; this layer adds the module's rule
// for its own failures: any other exception becomes a script TypeError with
// the exception's text and a `code` naming its kind (and `resultCode`, the
// zlib or unzip result behind it, where there is one). When the environment
// has stopped running script (a worker being terminated or exiting), nothing
// is raised: the call just ends.
#pragma once

#include <napi.h>

#include <exception>
#include <optional>

#include "addon/host_status.h"
#include "common/failure.h"

namespace addon {

using Handler = Napi::Value (*)(const Napi::CallbackInfo&);

// Throws a TypeError with `message`, `code` and, if given, `resultCode` into
// the script and returns null, which the host drops for the pending error.
// A system error behind it becomes its `cause`: an Error with the system's
// text, `code` ("EMFILE"), `errno` (the number) and `syscall`. Takes plain
// texts so that raising allocates nothing on the native heap.
Napi::Value RaiseFailure(Napi::Env env, const char* code, const char* message,
                         std::optional<int> result_code = std::nullopt,
                         const SystemCause* cause = nullptr);

// As RaiseFailure, with what the promise forms report beside the message:
// `code` is the failure's detailed code, `entry` the entry at fault, and
// `system` ({ code, syscall, errno?, message? }) the system's error behind it, which the
// promise forms turn into the error's `cause`.
Napi::Value RaiseDetailedFailure(Napi::Env env, const Failure& failure);

// The error that RaiseDetailedFailure throws, for a caller that adds to it.
Napi::Error DetailedFailureError(Napi::Env env, const Failure& failure);

template <Handler handler>
Napi::Value CallBoundary(const Napi::CallbackInfo& info) {
  try {
    return handler(info);
  } catch (const Napi::Error&) {
    // Napi::Error is a std::exception too; it must reach the script as the
    // value that it holds (a host error, the key provider's exception), so
    // it is passed on before the general case.
    if (ScriptHalted(info.Env())) return Napi::Value();
    throw;
  } catch (const Failure& failure) {
    const std::optional<SystemCause>& cause = failure.cause();
    return RaiseFailure(info.Env(), failure.code(), failure.what(), failure.result_code(),
                        cause ? &*cause : nullptr);
  } catch (const std::exception& failure) {
    // An allocation failure, or a routine that reports no kind of its own.
    return RaiseFailure(info.Env(), failure_code::kInternal, failure.what());
  } catch (...) {
    return RaiseFailure(info.Env(), failure_code::kInternal, "Unknown native failure");
  }
}

}  // namespace addon
