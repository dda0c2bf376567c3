// The UI table: stands apart from the init gate and the library's mutexes.
#include "obrion/obr_ui.h"

#include "ui/ui_ops.h"

OBR_EXPORT OBR_U32 OBR_API ObrGetUIFunctionList(ObrUIFunctionList* pList) {
  // A null table is refused rather than written through.
  if (!pList) return RC_BAD_ARGUMENT;
  *pList = ObrUIFunctionList{};
  pList->u4Version = OBR_UI_VERSION;
  pList->ObrUISelectDev = ObrUISelectDev;
  pList->ObrUIGetPin = ObrUIGetPin;
  pList->ObrUIGetChangePin = ObrUIGetChangePin;
  pList->ObrUIGetFirstChangePin = ObrUIGetFirstChangePin;
  pList->ObrUIProcessPinError = ObrUIProcessPinError;
  pList->ObrSetDevInfo = ObrSetDevInfo;
  pList->ObrUIShowInfo = ObrUIShowInfo;
  pList->ObrUICloseInfo = ObrUICloseInfo;
  pList->ObrUIShowRetryWarning = ObrUIShowRetryWarning;
  pList->ObrShouldChangeDefaultPIN = ObrShouldChangeDefaultPIN;
  return 1;  // this table's getter answers 1, not 0
}
