// Loading and unloading the token driver library that lies beside the module.
#pragma once
#include "base/types.h"

namespace obr {
// Builds the driver path, loads the library, fills the table through "GetFunctionlistAddr".
// 0, 0xC0450020 (cannot load), 0xC0450021 (no export) or the sibling-name failure.
u32 InitGMAPI();
// Unloads the driver library (if loaded) and clears the table.
void FinalGMAPI();
}  // namespace obr
