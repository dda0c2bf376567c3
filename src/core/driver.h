// The token driver's table and whether a driver library is loaded. The lifecycle layer loads and
// unloads the library (lifecycle/driver_loader.h); every layer above the trace calls through the
// table.
#pragma once
#include "base/types.h"
#include "obrion/obr_driver.h"
#include "platform/platform.h"

namespace obr {
// The process-wide driver table (slot 0 is the version word). Slots are null until a driver is
// loaded.
DriverTable& Drv();
// True while a driver library is loaded. Read without a lock (the library-control slot).
bool DriverLoaded();
// The loaded driver library, or null. Written only by the loader, under the library mutex or at
// detach.
platform::ModuleHandle DriverModule();
void SetDriverModule(platform::ModuleHandle module);
}  // namespace obr
