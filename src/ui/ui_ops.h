// The UI table's operations (built-in form, or forwarded to the extension when it is in use).
#pragma once
#include "obrion/obr_ui.h"

extern "C" {
OBR_U32 OBR_API ObrUISelectDev(ObrSelToken* pblkSelToken, OBR_U32* pu4SelectIndex);
OBR_U32 OBR_API ObrUIGetPin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType, char* szPin,
                            OBR_U32* pu4Pin);
OBR_U32 OBR_API ObrUIGetChangePin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                  char* szOldPin, OBR_U32* pu4OldPin, char* szNewPin,
                                  OBR_U32* pu4NewPin);
OBR_U32 OBR_API ObrUIGetFirstChangePin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                       char* szOldPin, OBR_U32* pu4OldPin, char* szNewPin,
                                       OBR_U32* pu4NewPin);
OBR_U32 OBR_API ObrUIProcessPinError(OBR_HWND hParent, OBR_U32 u4PinType, OBR_U32 u4Error);
OBR_U32 OBR_API ObrSetDevInfo(const ObrDevInfoCtx* pblkDevInfoCtx);
OBR_U32 OBR_API ObrUIShowInfo(OBR_U32 u4Mode, OBR_U32 u4LangId, OBR_HWND hParent);
OBR_U32 OBR_API ObrUICloseInfo(OBR_U32 u4Mode);
OBR_U32 OBR_API ObrUIShowRetryWarning(OBR_HWND hParent, OBR_U32 u4Attempts);
OBR_U32 OBR_API ObrShouldChangeDefaultPIN(OBR_HWND hParent, OBR_U32 u4LangId);
}
