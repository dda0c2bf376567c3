// The exported getter of the configuration table. The operations return their codes as they
// are (no driver-code translation: none of them talks to the driver) and trace nothing, since
// the start-up loader reads the file before the trace path is known.
#include "base/frame_guard.h"
#include "config/cfg_file.h"

OBR_EXPORT OBR_U32 OBR_API ObrGetCFGFunctionList(ObrCfgFunctionList* pList) {
  if (!pList) return RC_BAD_ARGUMENT;
  pList->version = OBR_CFG_TABLE_VERSION;
  pList->reserved = 0;
  pList->ObrCfgOpen = obr::GuardedQuiet<&obr::ObrCfgOpen>;
  pList->ObrCfgGetItem = obr::GuardedQuiet<&obr::ObrCfgGetItem>;
  pList->ObrCfgGetItemRaw = obr::GuardedQuiet<&obr::ObrCfgGetItemRaw>;
  pList->ObrCfgClose = obr::GuardedQuiet<&obr::ObrCfgClose>;
  pList->ObrCfgGetData = obr::GuardedQuiet<&obr::ObrCfgGetData>;
  pList->ObrCfgSetData = obr::GuardedQuiet<&obr::ObrCfgSetData>;
  return RC_OK;
}
