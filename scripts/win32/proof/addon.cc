// Throwaway addon that proves the Windows build and load path: node-addon-api
// with C++ exceptions, registration from a C runtime start-up hook, Node-API
// delay-imported from "node.exe" and bound to whatever executable hosts us,
// plus the static zlib, minizip and jsoncpp from the deps prefix
// (PROOF_WITH_DEPS).
//
// The same file builds on Linux, where the start-up hook is an .init_array
// entry and Node-API is resolved from the node binary by the dynamic linker.

#include <napi.h>

#ifdef _WIN32
// windows.h first (own block, so sorting keeps it first): delayimp.h uses its types.
#include <windows.h>

#include <delayimp.h>
#endif

#ifdef PROOF_WITH_DEPS
#include <json/json.h>
#include <minizip/unzip.h>
#ifdef _WIN32
#include <minizip/iowin32.h>
#endif
#include <zlib.h>
#endif

#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

Napi::Value Hello(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), "hello from addon");
}

// A C++ exception thrown by the addon must reach JavaScript as an Error.
Napi::Value Fail(const Napi::CallbackInfo& info) {
  try {
    throw std::runtime_error("inner");
  } catch (const std::exception& e) {
    throw Napi::Error::New(info.Env(), std::string("addon failed after ") + e.what());
  }
}

// std::thread and std::mutex need the posix-thread flavour of mingw-w64.
Napi::Value CountWithThreads(const Napi::CallbackInfo& info) {
  const int threads = info[0].As<Napi::Number>().Int32Value();
  const int per_thread = info[1].As<Napi::Number>().Int32Value();
  std::mutex mutex;
  long long total = 0;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) {
        std::lock_guard<std::mutex> lock(mutex);
        ++total;
      }
    });
  }
  for (auto& th : pool) th.join();
  return Napi::Number::New(info.Env(), static_cast<double>(total));
}

#ifdef PROOF_WITH_DEPS
Napi::Value ZlibVersion(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), zlibVersion());
}

// Parses JSON text with jsoncpp and returns it re-serialised compactly.
Napi::Value JsonCompact(const Napi::CallbackInfo& info) {
  const std::string text = info[0].As<Napi::String>().Utf8Value();
  Json::CharReaderBuilder reader;
  Json::Value root;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(reader, in, &root, &errors)) {
    throw Napi::Error::New(info.Env(), "bad JSON: " + errors);
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;  // else non-ASCII text comes out as \u escapes
  return Napi::String::New(info.Env(), Json::writeString(writer, root));
}

// Returns [{name, size, text}] for every entry of the zip file at info[0].
Napi::Value ReadZip(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const std::string path = info[0].As<Napi::String>().Utf8Value();
#ifdef _WIN32
  zlib_filefunc64_def funcs;
  fill_win32_filefunc64A(&funcs);
  unzFile zip = unzOpen2_64(path.c_str(), &funcs);
#else
  unzFile zip = unzOpen64(path.c_str());
#endif
  if (zip == nullptr) throw Napi::Error::New(env, "cannot open zip " + path);
  Napi::Array result = Napi::Array::New(env);
  uint32_t index = 0;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 file_info;
    unzGetCurrentFileInfo64(zip, &file_info, name, sizeof name, nullptr, 0, nullptr, 0);
    std::string text(static_cast<size_t>(file_info.uncompressed_size), '\0');
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
      unzClose(zip);
      throw Napi::Error::New(env, std::string("cannot open entry ") + name);
    }
    const int got = unzReadCurrentFile(zip, &text[0], static_cast<unsigned>(text.size()));
    const int close_rc = unzCloseCurrentFile(zip);  // UNZ_CRCERROR on a bad CRC
    if (got != static_cast<int>(text.size()) || close_rc != UNZ_OK) {
      unzClose(zip);
      throw Napi::Error::New(env, std::string("cannot read entry ") + name);
    }
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("name", name);
    entry.Set("size", static_cast<double>(file_info.uncompressed_size));
    entry.Set("text", text);
    result.Set(index++, entry);
  }
  unzClose(zip);
  return result;
}
#endif  // PROOF_WITH_DEPS

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("hello", Napi::Function::New(env, Hello, "hello"));
  exports.Set("fail", Napi::Function::New(env, Fail, "fail"));
  exports.Set("countWithThreads", Napi::Function::New(env, CountWithThreads, "countWithThreads"));
#ifdef PROOF_WITH_DEPS
  exports.Set("zlibVersion", Napi::Function::New(env, ZlibVersion, "zlibVersion"));
  exports.Set("jsonCompact", Napi::Function::New(env, JsonCompact, "jsonCompact"));
  exports.Set("readZip", Napi::Function::New(env, ReadZip, "readZip"));
#endif
  return exports;
}

napi_value RegisterAddon(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, Init);
}

napi_module addon_record = {
    1,              // nm_version
    0,              // nm_flags
    __FILE__,       // nm_filename
    RegisterAddon,  // nm_register_func
    "addon",        // nm_modname
    nullptr,        // nm_priv
    {nullptr},      // reserved
};

void RegisterAtStartUp() { napi_module_register(&addon_record); }

}  // namespace

// PROOF_BREAK_START_UP_HOOK and PROOF_BREAK_HOST_HOOK leave out the hooks
// below; run.sh builds such broken variants to show that the checks catch them.
#ifndef PROOF_BREAK_START_UP_HOOK
#ifdef _WIN32

// The C runtime calls every pointer in .CRT$XCU while the DLL is being
// loaded, which is when the host expects the addon to register. Exporting the
// pointer keeps it alive through the link and makes it the DLL's one export.
extern "C" {
__declspec(dllexport) void (*_register_addon_)(void)
    __attribute__((section(".CRT$XCU"), used)) = RegisterAtStartUp;
}

#else

// The dynamic linker runs .init_array entries during dlopen, which is when
// node expects a legacy-registered module to call napi_module_register.
__attribute__((section(".init_array"),
               used)) static void (*register_addon)(void) = RegisterAtStartUp;

#endif
#endif  // PROOF_BREAK_START_UP_HOOK

#if defined(_WIN32) && !defined(PROOF_BREAK_HOST_HOOK)

// Node-API is delay-imported from "node.exe". The functions live in the
// executable that loaded us, whatever its file name, so bind the import to
// that module instead of letting the delay-load helper search for node.exe.
static FARPROC WINAPI BindNodeToHost(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliNotePreLoadLibrary && lstrcmpiA(info->szDll, "node.exe") == 0) {
    return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
  }
  return nullptr;
}

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = BindNodeToHost;
}

#endif
