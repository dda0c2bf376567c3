// The library's load and unload hooks on POSIX: the counterpart of DllMain's process attach and
// detach. A constructor cannot refuse the load, so a failed attach leaves the library without
// its mutexes; every lock then reports the failure and the init gate fails instead of running.
//
// The unload hook runs both at dlclose and at exit. At exit the token driver's own static
// objects are already destroyed (exit handlers run before any module's destructors), so calling
// its cancel slot there would run freed code paths, as a Windows DLL must not call another DLL at
// process exit. A static object of this module tells the two apart: exit destroys static objects
// before it runs any module's destructor functions, while dlclose runs this module's destructor
// function first and its static objects' destructors after. (A plain atexit() handler would do
// the same under glibc, but sanitizer runtimes register it process-wide, so it would outlive a
// dlclose and be called into unmapped code at exit.)
//
// Once a stop has had to leave an event thread inside the driver (a driver that ignores the
// cancel), the library is pinned: dlclose leaves it mapped, so the thread can come back through
// its code, and the unload hook runs only at exit. The own path (for the sibling files) is fixed
// while the library loads, so a relative load name keeps its meaning after a change of directory.
#include <dlfcn.h>

#include <atomic>

#include "lifecycle/attach.h"

namespace {

std::atomic<bool> g_processExiting{false};

struct ProcessExitWatch {
  ~ProcessExitWatch() { g_processExiting.store(true); }
} g_processExitWatch;

__attribute__((constructor)) void ObrOnLoad() {
  Dl_info info{};
  obr::platform::ModuleHandle self = nullptr;
  if (dladdr(reinterpret_cast<void*>(&ObrOnLoad), &info) != 0) self = info.dli_fbase;
  obr::OnProcessAttach(self);
}

__attribute__((destructor)) void ObrOnUnload() { obr::OnProcessDetach(g_processExiting.load()); }

}  // namespace
