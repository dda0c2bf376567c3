// Process attach and detach: the platform's entry point (src/lib) calls these.
#pragma once
#include "platform/platform.h"

namespace obr {
// Records the module handle, creates the library and cache mutexes and wires the steps that
// lower layers run on the lifecycle's behalf (the init gate's steps, the loader's last step).
// False when a mutex cannot be created.
bool OnProcessAttach(platform::ModuleHandle self);
// `processExit`: true when the whole process is ending (other threads are already gone).
void OnProcessDetach(bool processExit);
}  // namespace obr
