// The handles of open configuration files. Handles are 32-bit values at the boundary; the
// registry turns them into the records behind them, so a closed or made-up handle is refused
// instead of followed. A handle value is not reused until the counter wraps.
#pragma once
#include "base/types.h"
#include "obrion/obr_cfg.h"

namespace obr {

struct CfgFile;  // the open file and the handle's copies of block and plain item (cfg_file.cpp)

// The new handle, or 0 when memory is exhausted.
OBR_CFG_HANDLE RegisterCfgFile(CfgFile* cfg);
// The record behind a handle; null for 0, a closed or a made-up handle.
CfgFile* FindCfgFile(OBR_CFG_HANDLE h);
// Forgets the handle and gives its record back to the caller; null as FindCfgFile.
CfgFile* UnregisterCfgFile(OBR_CFG_HANDLE h);

}  // namespace obr
