#include "lifecycle/driver_loader.h"

#include <cstring>

#include "core/driver.h"
#include "core/module_path.h"
#include "core/trace.h"
#include "device/monitor.h"
#include "platform/platform.h"

namespace obr {

namespace {

// Written together with the driver module, under the library mutex (initialisation) or at detach.
DrvGetFunctionListFn g_getFunctionList = nullptr;

constexpr std::size_t kEntries = sizeof(DriverTable) / sizeof(void*);
static_assert(kEntries == DRV_TABLE_SLOTS);

// Refreshes the table of a driver that is already loaded. The event thread keeps calling into the
// table meanwhile, so only entries whose value changed are written: a driver that answers as
// before (the normal case) leaves the table untouched.
void RefreshTable(DrvGetFunctionListFn getFunctionList) {
  DriverTable fresh{};
  fresh.Version = 1;
  getFunctionList(&fresh);
  unsigned char* live = reinterpret_cast<unsigned char*>(&Drv());
  const unsigned char* next = reinterpret_cast<const unsigned char*>(&fresh);
  for (std::size_t i = 0; i < kEntries; ++i) {
    const std::size_t at = i * sizeof(void*);
    if (std::memcmp(live + at, next + at, sizeof(void*)) != 0) {
      std::memcpy(live + at, next + at, sizeof(void*));
    }
  }
}

}  // namespace

u32 InitGMAPI() {
  wchar16 path[kPathUnits];
  if (u32 rc = BuildDriverLibPath(path)) return rc;

  // Back in the uninitialised state after library control, the driver is still loaded and its
  // event thread still waits in it: the table is refilled from the same library.
  if (DriverLoaded()) {
    RefreshTable(g_getFunctionList);
    return 0;
  }

  DriverTable& table = Drv();
  table = DriverTable{};
  table.Version = 1;
  platform::ModuleHandle module = platform::LoadModule(path);
  if (!module) return RC_NOT_FOUND;
  auto getFunctionList = reinterpret_cast<DrvGetFunctionListFn>(
      platform::FindSymbol(module, DRV_EXPORT_GET_FUNCTION_LIST));
  if (!getFunctionList) {
    // Not a driver: let it go at once, so the file can be replaced before the next attempt.
    platform::FreeModule(module);
    return RC_NO_MEMORY;
  }
  getFunctionList(&table);  // its result says nothing the table does not
  g_getFunctionList = getFunctionList;
  SetDriverModule(module);
  return 0;
}

void FinalGMAPI() {
  platform::ModuleHandle module = DriverModule();
  if (!module) return;
  TraceMsg("FinalGMAPI-----------");  // verbatim, dashes included: part of the trace contract
  // An event thread the stop had to leave behind may still wait inside the driver and read this
  // table when the wait returns: unmapping the driver or emptying the table under it would crash
  // it, so both stay.
  if (EventThreadMayStillRun()) return;
  SetDriverModule(nullptr);
  g_getFunctionList = nullptr;
  Drv() = DriverTable{};
  platform::FreeModule(module);
}

}  // namespace obr
