// The UI table: stands apart from the init gate and the library's mutexes.
#include "obrion/obr_ui.h"

#include "core/guard.h"
#include "core/pending.h"

OBR_EXPORT OBR_U32 OBR_API ObrGetUIFunctionList(ObrUIFunctionList* pList) {
  // A null table is refused rather than written through.
  using obr::GuardedUi;
  using obr::PendingUi;
  if (!pList) return RC_BAD_ARGUMENT;
  *pList = ObrUIFunctionList{};
  pList->u4Version = OBR_UI_VERSION;
  pList->ObrUISelectDev = GuardedUi<PendingUi<PFN_ObrUISelectDev, "ObrUISelectDev">>;
  pList->ObrUIGetPin = GuardedUi<PendingUi<PFN_ObrUIGetPin, "ObrUIGetPin">>;
  pList->ObrUIGetChangePin = GuardedUi<PendingUi<PFN_ObrUIGetChangePin, "ObrUIGetChangePin">>;
  pList->ObrUIGetFirstChangePin = GuardedUi<PendingUi<PFN_ObrUIGetFirstChangePin, "ObrUIGetFirstChangePin">>;
  pList->ObrUIProcessPinError = GuardedUi<PendingUi<PFN_ObrUIProcessPinError, "ObrUIProcessPinError">>;
  pList->ObrSetDevInfo = GuardedUi<PendingUi<PFN_ObrSetDevInfo, "ObrSetDevInfo">>;
  pList->ObrUIShowInfo = GuardedUi<PendingUi<PFN_ObrUIShowInfo, "ObrUIShowInfo">>;
  pList->ObrUICloseInfo = GuardedUi<PendingUi<PFN_ObrUICloseInfo, "ObrUICloseInfo">>;
  pList->ObrUIShowRetryWarning = GuardedUi<PendingUi<PFN_ObrUIShowRetryWarning, "ObrUIShowRetryWarning">>;
  pList->ObrShouldChangeDefaultPIN = GuardedUi<PendingUi<PFN_ObrShouldChangeDefaultPIN, "ObrShouldChangeDefaultPIN">>;
  return 1;  // this table's getter answers 1, not 0
}
