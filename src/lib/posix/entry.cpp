// The library's load and unload hooks on POSIX: the counterpart of DllMain's process attach and
// detach. A constructor cannot refuse the load, so a failed attach leaves the library without
// its mutexes; every lock then reports the failure and the init gate fails instead of running.
#include <dlfcn.h>

#include "core/context.h"

namespace {

__attribute__((constructor)) void ObrOnLoad() {
  Dl_info info{};
  obr::platform::ModuleHandle self = nullptr;
  if (dladdr(reinterpret_cast<void*>(&ObrOnLoad), &info) != 0) self = info.dli_fbase;
  obr::OnProcessAttach(self);
}

// Runs at dlclose and at exit alike. Unlike Windows there is no loader lock that the event
// thread's own exit needs, and at exit the other threads still run, so both take the full path.
__attribute__((destructor)) void ObrOnUnload() { obr::OnProcessDetach(false); }

}  // namespace
