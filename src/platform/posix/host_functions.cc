#include "platform/host_functions.h"

#include <dlfcn.h>

namespace addon::platform {

void* FindHostFunction(const char* name) {
  // The module's own imports bind the same way: to the first object of the
  // process that defines the name, the executable before any library.
  return dlsym(RTLD_DEFAULT, name);
}

}  // namespace addon::platform
