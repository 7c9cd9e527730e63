// Long ASCII results handed to the host without a copy. V8 puts a string of
// more than 128 KiB into its large-object space, on fresh pages each time,
// and copying a result there costs more than making it. Hosts from Node.js
// 20.4 on export node_api_create_external_string_latin1, which makes a
// string over memory the module hands over; the module looks it up while it
// runs (platform/host_functions.h) and copies as before where there is none.
// A host built with V8's sandbox (Electron) copies inside that function and
// gives the memory back at once; the result is the same string either way.
#pragma once

#include <napi.h>

#include <cstddef>

namespace addon {

// From this length on a result is worth handing over.
inline constexpr std::size_t kExternalStringFrom = std::size_t{128} << 10;

// Makes `*result` the script string of the `size` ASCII bytes at `bytes`,
// the start of `held` bytes from std::malloc, which the host takes over: they
// are freed (after being wiped, when `wipe` is set) once the host lets go of
// the string, or at once if the host copied it. Answers false, and the
// memory stays the caller's, when the host has no such function or refuses
// the call.
bool MakeExternalAsciiString(napi_env env, char* bytes, std::size_t size, std::size_t held,
                             bool wipe, napi_value* result);

}  // namespace addon
