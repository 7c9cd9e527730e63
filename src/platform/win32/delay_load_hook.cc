// The module imports Node-API by name from "node.exe" and binds the imports
// on first use. The functions live in whichever executable loaded the module
// (node.exe, or an Electron application under its own name), so the loader's
// pre-load notification for "node.exe" is answered with the running
// executable instead of a search for a file of that name.

// windows.h first: delayimp.h uses its types.
#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC WINAPI BindNodeApiToHost(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliNotePreLoadLibrary && info != nullptr && info->szDll != nullptr &&
      lstrcmpiA(info->szDll, "node.exe") == 0) {
    return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
  }
  return nullptr;
}

}  // namespace

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = BindNodeApiToHost;
}
