// The UI table: stands apart from the init gate and the library's mutexes.
#include "obrion/obr_ui.h"

#include "core/pending.h"

OBR_EXPORT OBR_U32 OBR_API ObrGetUIFunctionList(ObrUIFunctionList* pList) {
  // A null table is refused rather than written through.
  using obr::PendingUi;
  if (!pList) return RC_BAD_ARGUMENT;
  *pList = ObrUIFunctionList{};
  pList->u4Version = OBR_UI_VERSION;
  pList->ObrUISelectDev = PendingUi<PFN_ObrUISelectDev, "ObrUISelectDev">;
  pList->ObrUIGetPin = PendingUi<PFN_ObrUIGetPin, "ObrUIGetPin">;
  pList->ObrUIGetChangePin = PendingUi<PFN_ObrUIGetChangePin, "ObrUIGetChangePin">;
  pList->ObrUIGetFirstChangePin = PendingUi<PFN_ObrUIGetFirstChangePin, "ObrUIGetFirstChangePin">;
  pList->ObrUIProcessPinError = PendingUi<PFN_ObrUIProcessPinError, "ObrUIProcessPinError">;
  pList->ObrSetDevInfo = PendingUi<PFN_ObrSetDevInfo, "ObrSetDevInfo">;
  pList->ObrUIShowInfo = PendingUi<PFN_ObrUIShowInfo, "ObrUIShowInfo">;
  pList->ObrUICloseInfo = PendingUi<PFN_ObrUICloseInfo, "ObrUICloseInfo">;
  pList->ObrUIShowRetryWarning = PendingUi<PFN_ObrUIShowRetryWarning, "ObrUIShowRetryWarning">;
  pList->ObrShouldChangeDefaultPIN = PendingUi<PFN_ObrShouldChangeDefaultPIN, "ObrShouldChangeDefaultPIN">;
  return 1;  // this table's getter answers 1, not 0
}
