// The UI table: stands apart from the init gate and the library's mutexes.
#include "obrion/obr_ui.h"

#include "core/guard.h"
#include "ui/ui_ops.h"

OBR_EXPORT OBR_U32 OBR_API ObrGetUIFunctionList(ObrUIFunctionList* pList) {
  // A null table is refused rather than written through.
  using obr::GuardedUi;
  if (!pList) return RC_BAD_ARGUMENT;
  *pList = ObrUIFunctionList{};
  pList->u4Version = OBR_UI_VERSION;
  pList->ObrUISelectDev = GuardedUi<&ObrUISelectDev>;
  pList->ObrUIGetPin = GuardedUi<&ObrUIGetPin>;
  pList->ObrUIGetChangePin = GuardedUi<&ObrUIGetChangePin>;
  pList->ObrUIGetFirstChangePin = GuardedUi<&ObrUIGetFirstChangePin>;
  pList->ObrUIProcessPinError = GuardedUi<&ObrUIProcessPinError>;
  pList->ObrSetDevInfo = GuardedUi<&ObrSetDevInfo>;
  pList->ObrUIShowInfo = GuardedUi<&ObrUIShowInfo>;
  pList->ObrUICloseInfo = GuardedUi<&ObrUICloseInfo>;
  pList->ObrUIShowRetryWarning = GuardedUi<&ObrUIShowRetryWarning>;
  pList->ObrShouldChangeDefaultPIN = GuardedUi<&ObrShouldChangeDefaultPIN>;
  return 1;  // this table's getter answers 1, not 0
}
