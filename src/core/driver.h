// The loaded token driver library and its table.
#pragma once
#include "core/types.h"
#include "obrion/obr_driver.h"

namespace obr {
// The process-wide driver table (slot 0 is the version word). Slots are null until InitGMAPI.
DriverTable& Drv();
// Builds the driver path, loads the library, fills the table through "GetFunctionlistAddr".
// 0, 0xC0450020 (cannot load), 0xC0450021 (no export) or the sibling-name failure.
u32 InitGMAPI();
// Unloads the driver library (if loaded) and clears the table.
void FinalGMAPI();
// True while a driver library is loaded.
bool DriverLoaded();
}  // namespace obr
