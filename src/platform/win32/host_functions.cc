#include "platform/host_functions.h"

#include <windows.h>

namespace addon::platform {

void* FindHostFunction(const char* name) {
  // The running executable, as the delay-load hook binds "node.exe" to it.
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), name));
}

}  // namespace addon::platform
