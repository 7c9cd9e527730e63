// Where the module's start-up hook lives: a function pointer placed in the
// C runtime's table of static initialisers, so the runtime calls it while the
// library is being loaded, and exported so the host can see it by name.
#pragma once

#if defined(_WIN32)
#define ADDON_STARTUP_HOOK_SECTION ".CRT$XCU"
#define ADDON_STARTUP_HOOK_EXPORT __declspec(dllexport)
#else
#define ADDON_STARTUP_HOOK_SECTION ".init_array"
#define ADDON_STARTUP_HOOK_EXPORT __attribute__((visibility("default")))
#endif

#define ADDON_STARTUP_HOOK(pointer_name, function)                 \
  extern "C" ADDON_STARTUP_HOOK_EXPORT void (*pointer_name)(void); \
  __attribute__((section(ADDON_STARTUP_HOOK_SECTION), used)) void (*pointer_name)(void) = function
