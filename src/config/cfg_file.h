// The configuration file behind the configuration table: the operations themselves (the table
// getter in cfg_table.cpp hands them out unchanged) and what the start-up loader and the tests
// need besides. The contracts are those of include/obrion/obr_cfg.h; the layout is
// cfg_records.h's, the cipher and its key cfg_cipher.h's.
#pragma once
#include "base/types.h"
#include "obrion/obr_cfg.h"

namespace obr {

u32 OBR_API ObrCfgOpen(const OBR_WCHAR* pwszPath, u32 u4Mode, OBR_CFG_HANDLE* phCfg);
u32 OBR_API ObrCfgGetItem(OBR_CFG_HANDLE hCfg, u32 u4Id, u8* pu1Buf, u32* pu4Len);
u32 OBR_API ObrCfgGetItemRaw(OBR_CFG_HANDLE hCfg, u32 u4Id, u8* pu1Buf, u32* pu4Len);
u32 OBR_API ObrCfgClose(OBR_CFG_HANDLE hCfg);
u32 OBR_API ObrCfgGetData(OBR_CFG_HANDLE hCfg, u8* pu1Buf, u32* pu4Len, u32 u4Which);
u32 OBR_API ObrCfgSetData(OBR_CFG_HANDLE hCfg, const u8* pu1Data, u32 u4Len, u32 u4Which);

// Where the read mode looks when the given path cannot be opened: the system directory, the
// separator and the file-name part of `path` (the whole path when it holds no separator after
// its first character). False when the result would not fit kPathUnits units.
bool CfgSystemDirPath(const wchar16* path, wchar16* out);

// Test hook: makes CfgSystemDirPath use `directory` (NUL-terminated, without a trailing
// separator) instead of the system directory, so a test can show the fallback without writing
// to /etc or the Windows directory. Null restores the system directory. Not for use while
// another thread opens a configuration file; the library never calls it.
void SetCfgSystemDirectoryForTest(const wchar16* directory);

}  // namespace obr
