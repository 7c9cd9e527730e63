// Functions that the executable hosting the module exports beyond those the
// module imports by name: the ones a newer host has and an older one may
// lack, looked up while the module runs so that it loads in both.
#pragma once

namespace addon::platform {

// The address of the function that the running executable exports under
// `name`, or null when it exports none by that name.
void* FindHostFunction(const char* name);

}  // namespace addon::platform
