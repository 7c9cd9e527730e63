// The one native entry of the promise forms' extractions (not an export: it
// hangs on `i` under kExtractSymbol). It takes the package, the target, the
// password (for `keyed`, the provider's key, from which the package password
// is built as `e` builds it) and an options object:
//
//   abort       Int32Array over a SharedArrayBuffer; another thread sets
//               element 0 to non-zero to stop the walk between entries
//   limits      { bytes, entries, depth }, each a non-negative integer or absent
//   onProgress  called on this thread with { entries, entriesTotal, bytes,
//               bytesTotal } once the directory is read and then at most
//               every 100 ms; what it throws ends the extraction
//   keyed       true: the third argument is the provider's key
//   threads     1 to ThreadPool::kMostThreads (on `i` under kMostThreadsSymbol):
//               the threads that read entries, this one included
//               (1, or absent: all on this thread)
//   atomic      "create" or "replace": written into a staging folder that
//               takes the target's name whole (archive/atomic_extraction.h)
//   requireSignature  true: an unsigned package is refused even where the
//               build allows one (false or absent changes nothing)
//
// and answers { written: [names], skipped: [{ name, reason }], progress },
// with "replace" also oldTreeRemovalMs.
#include <chrono>
#include <optional>
#include <string>

#include "addon/call_boundary.h"
#include "addon/handlers.h"
#include "addon/package_password.h"
#include "addon/script_values.h"
#include "archive/atomic_extraction.h"
#include "archive/extract_archive.h"
#include "common/failure.h"
#include "common/thread_pool.h"

namespace addon {
namespace {

Failure OptionFailure(const char* what) {
  return Failure(failure_code::kArguments, std::string("Wrong extraction option: ") + what);
}

std::optional<std::uint64_t> ReadLimit(const Napi::Object& limits, const char* name) {
  const Napi::Value value = limits.Get(name);
  if (value.IsUndefined()) return std::nullopt;
  // Checked as non-negative safe integers by the promise forms; a value
  // that is not one is refused here too rather than converted.
  constexpr double kLargestSafeInteger = 9007199254740991.0;
  if (!value.IsNumber()) throw OptionFailure(name);
  const double number = value.As<Napi::Number>().DoubleValue();
  if (!(number >= 0 && number <= kLargestSafeInteger) ||
      number != static_cast<double>(static_cast<std::uint64_t>(number))) {
    throw OptionFailure(name);
  }
  return static_cast<std::uint64_t>(number);
}

Napi::Object ProgressObject(Napi::Env env, const ExtractionProgress& progress) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("entries", Napi::Number::New(env, static_cast<double>(progress.entries)));
  object.Set("entriesTotal", Napi::Number::New(env, static_cast<double>(progress.entries_total)));
  object.Set("bytes", Napi::Number::New(env, static_cast<double>(progress.bytes)));
  object.Set("bytesTotal", Napi::Number::New(env, static_cast<double>(progress.bytes_total)));
  return object;
}

Napi::Object ReportObject(Napi::Env env, const ExtractionReport& report) {
  Napi::Array written = Napi::Array::New(env, report.written.size());
  for (std::size_t n = 0; n < report.written.size(); ++n) {
    written.Set(static_cast<std::uint32_t>(n), MakeString(env, report.written[n]));
  }
  Napi::Array skipped = Napi::Array::New(env, report.skipped.size());
  for (std::size_t n = 0; n < report.skipped.size(); ++n) {
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("name", MakeString(env, report.skipped[n].name));
    entry.Set("reason", Napi::String::New(env, report.skipped[n].reason));
    skipped.Set(static_cast<std::uint32_t>(n), entry);
  }
  Napi::Object object = Napi::Object::New(env);
  object.Set("written", written);
  object.Set("skipped", skipped);
  object.Set("progress", ProgressObject(env, report.progress));
  if (report.old_tree_removal_seconds) {
    object.Set("oldTreeRemovalMs", Napi::Number::New(env, *report.old_tree_removal_seconds * 1000));
  }
  return object;
}

}  // namespace

Napi::Value PromiseExtractionHandler(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string archive_path = ReadUtf8String(info[0]);
  std::string target_folder = ReadUtf8String(info[1]);
  const WipedString password = ReadSecretUtf8String(info[2]);
  if (!info[3].IsObject()) throw OptionFailure("the options");
  const Napi::Object options = info[3].As<Napi::Object>();

  ExtractionOptions extraction;
  const Napi::Value abort = options.Get("abort");
  if (!abort.IsUndefined()) {
    if (!abort.IsTypedArray() ||
        abort.As<Napi::TypedArray>().TypedArrayType() != napi_int32_array ||
        abort.As<Napi::TypedArray>().ElementLength() < 1) {
      throw OptionFailure("abort");
    }
    // The array stays alive with the options object for the whole call, and
    // a SharedArrayBuffer is never detached.
    extraction.abort_flag = abort.As<Napi::Int32Array>().Data();
  }
  const Napi::Value limits = options.Get("limits");
  if (!limits.IsUndefined()) {
    if (!limits.IsObject()) throw OptionFailure("limits");
    const Napi::Object object = limits.As<Napi::Object>();
    extraction.limits = {ReadLimit(object, "bytes"), ReadLimit(object, "entries"),
                         ReadLimit(object, "depth")};
  }
  const Napi::Value on_progress = options.Get("onProgress");
  if (!on_progress.IsUndefined()) {
    if (!on_progress.IsFunction()) throw OptionFailure("onProgress");
    const Napi::Function callback = on_progress.As<Napi::Function>();
    using Clock = std::chrono::steady_clock;
    constexpr auto kEvery = std::chrono::milliseconds(100);
    auto next = Clock::time_point::min();
    extraction.progress = [env, callback, next,
                           kEvery](const ExtractionProgress& progress) mutable {
      const Clock::time_point now = Clock::now();
      if (now < next) return;
      next = now + kEvery;
      Napi::HandleScope scope(env);
      callback.Call({ProgressObject(env, progress)});  // its exception ends the walk
    };
  }

  const Napi::Value threads = options.Get("threads");
  if (!threads.IsUndefined()) {
    constexpr double kMostThreads = ThreadPool::kMostThreads;
    const double count = threads.IsNumber() ? threads.As<Napi::Number>().DoubleValue() : 0;
    if (!(count >= 1 && count <= kMostThreads) ||
        count != static_cast<double>(static_cast<int>(count))) {
      throw OptionFailure("threads");
    }
    extraction.threads = static_cast<unsigned>(count);
  }

  const Napi::Value require_signature = options.Get("requireSignature");
  if (!require_signature.IsUndefined()) {
    if (!require_signature.IsBoolean()) throw OptionFailure("requireSignature");
    extraction.require_signature = require_signature.As<Napi::Boolean>().Value();
  }

  std::optional<AtomicMode> atomic;
  const Napi::Value atomic_value = options.Get("atomic");
  if (!atomic_value.IsUndefined()) {
    const std::string mode =
        atomic_value.IsString() ? atomic_value.As<Napi::String>().Utf8Value() : std::string();
    if (mode == "create") {
      atomic = AtomicMode::kCreate;
    } else if (mode == "replace") {
      atomic = AtomicMode::kReplace;
    } else {
      throw OptionFailure("atomic");
    }
  }

  // A wrong ZipCrypto password is told apart from damage where the header's
  // check byte shows it.
  extraction.check_password_byte = true;
  const auto extract = [&](const std::string& package_password) {
    return atomic ? ExtractArchiveAtomically(archive_path, target_folder, package_password,
                                             extraction, *atomic)
                  : ExtractArchive(archive_path, target_folder, package_password, extraction);
  };
  const bool keyed = options.Get("keyed").ToBoolean().Value();
  try {
    if (keyed) {
      const PackagePassword package_password(password.str());
      return ReportObject(env, extract(package_password.text()));
    }
    return ReportObject(env, extract(password.str()));
  } catch (const Failure& failure) {
    return RaiseDetailedFailure(env, failure);
  }
}

}  // namespace addon
