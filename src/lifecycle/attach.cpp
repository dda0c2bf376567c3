#include "lifecycle/attach.h"

#include <cstdint>

#include "base/tagged_alloc.h"
#include "core/context.h"
#include "core/init_gate.h"
#include "core/trace.h"
#include "device/monitor.h"
#include "device/port_table.h"
#include "lifecycle/driver_loader.h"
#include "lifecycle/gate_steps.h"

namespace obr {

bool OnProcessAttach(platform::ModuleHandle self) {
  TraceEnter("DllMain In");
  TraceValue("hInstance", static_cast<u32>(reinterpret_cast<std::uintptr_t>(self)));
  LibraryContext& ctx = Ctx();
  ctx.extUiModule = nullptr;
  ctx.ownModule = self;
  if (CreateObrLibMutex() != 0) return false;
  if (CreateCacheMutex() != 0) {
    DestroyObrLibMutex();
    return false;
  }
  WireLifecycleSteps();
  return true;
}

void OnProcessDetach(bool processExit) {
  TraceMsg("DllMain DLL_PROCESS_DETACH BEGIN");
  LibraryContext& ctx = Ctx();
  if (processExit) {
    // The process is ending: its other threads are gone and the system reclaims memory and
    // modules. Calling into the driver (whose own detach may already have run) or freeing
    // libraries here would only risk the exit, so nothing is torn down.
    TraceMsg("DllMain DLL_PROCESS_DETACH END");
    return;
  }
  // Also drops the events that stopped threads kept for a next initialisation that never comes.
  StopObrEventThreadForUnload();
  {
    CacheLock lock;  // the blocks are freed even when the lock was not obtained
    FreeAllPortCaches();
  }
  DestroyCacheMutex();
  DestroyObrLibMutex();
  FinalGMAPI();
  if (ctx.extUiModule) {
    platform::FreeModule(ctx.extUiModule);
    ctx.extUiModule = nullptr;
  }
  ctx.initialised.store(0);
  // Everything the library allocated is given back by now; a debug build names on the debug
  // channel each block that is not (a release build tracks none).
  ReportTaggedLeaks(&DebugOut);
  TraceMsg("DllMain DLL_PROCESS_DETACH END");
}

}  // namespace obr
