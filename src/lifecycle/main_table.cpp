// The main table: the one place that hands out the main operations, the version grant, the
// library-control slot and the slots that do nothing.
#include "obrion/obr_main.h"

#include "app/app_api.h"
#include "core/context.h"
#include "core/driver.h"
#include "core/pending.h"
#include "device/device_api.h"

namespace {

// Slots that do nothing, one per argument count: under __stdcall the callee removes its own
// arguments, so a slot called with N arguments must be a function of N arguments.
OBR_U32 OBR_API DoNothing2(OBR_U32, OBR_U32) { return 0; }
OBR_U32 OBR_API DoNothing3(OBR_U32, OBR_U32, OBR_U32) { return 0; }
OBR_U32 OBR_API DoNothing4(OBR_U32, OBR_U32, OBR_U32, OBR_U32) { return 0; }

template <typename Fn>
void* Entry(Fn* fn) {
  return reinterpret_cast<void*>(fn);
}

}  // namespace

// Slot 51. Untranslated, untraced.
OBR_EXTERN_C OBR_U32 OBR_API ObrLibControl(OBR_U32 u4Reserved1, OBR_U32 u4Command,
                                           OBR_U32 u4Reserved3, OBR_U32 u4Reserved4) {
  if (u4Command != OBR_LIBCTL_REINIT) return 0;
  obr::Ctx().initialised.store(0, std::memory_order_release);
  // Before any initialisation there is no driver to tell, and a driver without the slot has
  // nothing to reset: neither is a failure of the caller's request.
  if (!obr::DriverLoaded()) return 0;
  DrvLibControl control = obr::Drv().LibControl;
  if (!control) return 0;
  return control(0, DRV_LIBCTL_RESET_SESSION, 0, 0);
}

OBR_EXPORT OBR_U32 OBR_API ObrGetFunctionList(ObrFunctionList* pList) {
  using obr::Pending;
  if (!pList) return RC_BAD_ARGUMENT;
  // The version words are pointer-size entries holding 32-bit numbers.
  const OBR_U32 major = static_cast<OBR_U32>(pList->u4Major);
  const OBR_U32 minor = static_cast<OBR_U32>(pList->u4Minor);

  pList->ObrWaitForDevEvent = ObrWaitForDevEvent;
  pList->ObrEnumDev = ObrEnumDev;
  pList->ObrLockDev = ObrLockDev;
  pList->ObrUnlockDev = ObrUnlockDev;
  pList->ObrGetDevInfo = ObrGetDevInfo;
  pList->ObrGetRand = ObrGetRand;
  pList->ObrEnumApp = ObrEnumApp;
  pList->ObrCreateApp = ObrCreateApp;
  pList->ObrOpenApp = ObrOpenApp;
  pList->ObrDeleteApp = ObrDeleteApp;
  pList->ObrVerifyPin = ObrVerifyPin;
  pList->ObrChangePin = ObrChangePin;
  pList->ObrUnblockPin = ObrUnblockPin;
  pList->ObrGetUserPinInfo = ObrGetUserPinInfo;
  pList->ObrClearPin = ObrClearPin;
  pList->ObrEnumFiles = ObrEnumFiles;
  pList->ObrCreateFile = ObrCreateFile;
  pList->ObrOpenFile = ObrOpenFile;
  pList->ObrGetFileAttr = ObrGetFileAttr;
  pList->ObrReadFile = ObrReadFile;
  pList->ObrWriteFile = ObrWriteFile;
  pList->ObrDeleteFile = ObrDeleteFile;
  pList->ObrEnumContainer = Pending<PFN_ObrEnumContainer, "ObrEnumContainer">;
  pList->ObrCreateContainer = Pending<PFN_ObrCreateContainer, "ObrCreateContainer">;
  pList->ObrOpenContainer = Pending<PFN_ObrOpenContainer, "ObrOpenContainer">;
  pList->ObrGetContainerAttr = Pending<PFN_ObrGetContainerAttr, "ObrGetContainerAttr">;
  pList->ObrAsymGenKey = Pending<PFN_ObrAsymGenKey, "ObrAsymGenKey">;
  pList->ObrDeleteContainer = Pending<PFN_ObrDeleteContainer, "ObrDeleteContainer">;
  pList->ObrGetSymmKey = Pending<PFN_ObrGetSymmKey, "ObrGetSymmKey">;
  pList->ObrSetSymmKeyParam = Pending<PFN_ObrSetSymmKeyParam, "ObrSetSymmKeyParam">;
  pList->ObrGetSymmKeyParam = Pending<PFN_ObrGetSymmKeyParam, "ObrGetSymmKeyParam">;
  pList->ObrImportSymmKey = Pending<PFN_ObrImportSymmKey, "ObrImportSymmKey">;
  pList->ObrExportSymmKey = Pending<PFN_ObrExportSymmKey, "ObrExportSymmKey">;
  pList->ObrEncrypt = Pending<PFN_ObrEncrypt, "ObrEncrypt">;
  pList->ObrDecrypt = Pending<PFN_ObrDecrypt, "ObrDecrypt">;
  pList->ObrSign = Pending<PFN_ObrSign, "ObrSign">;
  pList->ObrVerifySignature = Pending<PFN_ObrVerifySignature, "ObrVerifySignature">;
  pList->ObrHashInit = Pending<PFN_ObrHashInit, "ObrHashInit">;
  pList->ObrHashSetIV = Pending<PFN_ObrHashSetIV, "ObrHashSetIV">;
  pList->ObrHashGetParam = Pending<PFN_ObrHashGetParam, "ObrHashGetParam">;
  pList->ObrHash = Pending<PFN_ObrHash, "ObrHash">;
  pList->ObrCloseHandle = Pending<PFN_ObrCloseHandle, "ObrCloseHandle">;
  pList->ObrImportAsymKey = Pending<PFN_ObrImportAsymKey, "ObrImportAsymKey">;
  pList->ObrDeleteAsymKey = Pending<PFN_ObrDeleteAsymKey, "ObrDeleteAsymKey">;
  pList->ObrDeleteCert = Pending<PFN_ObrDeleteCert, "ObrDeleteCert">;
  pList->ObrReadPubKey = Pending<PFN_ObrReadPubKey, "ObrReadPubKey">;
  pList->ObrWriteCert = Pending<PFN_ObrWriteCert, "ObrWriteCert">;
  pList->ObrReadCert = Pending<PFN_ObrReadCert, "ObrReadCert">;
  pList->ObrGetAsymKeyHandle = Pending<PFN_ObrGetAsymKeyHandle, "ObrGetAsymKeyHandle">;
  pList->ObrLibControl = ObrLibControl;
  pList->ObrResetDev = ObrResetDev;
  pList->pReserved53 = Entry(DoNothing2);
  pList->pReserved54 = Entry(DoNothing3);
  pList->pReserved55 = Entry(DoNothing4);
  pList->pReserved56 = Entry(DoNothing4);
  pList->pReserved57 = Entry(DoNothing4);
  pList->pReserved58 = Entry(DoNothing3);
  pList->pReserved59 = Entry(DoNothing2);
  pList->pReserved60 = Entry(DoNothing4);
  pList->pReserved61 = Entry(DoNothing4);
  pList->pReserved62 = Entry(DoNothing2);
  pList->pReserved63 = Entry(DoNothing4);
  pList->pReserved64 = Entry(DoNothing2);
  pList->pReserved65 = Entry(DoNothing3);
  pList->pReserved66 = Entry(DoNothing2);
  pList->ObrFormatDev = ObrFormatDev;
  pList->ObrVerifyDevPin = Pending<PFN_ObrVerifyDevPin, "ObrVerifyDevPin">;
  pList->ObrBlankDev = ObrBlankDev;
  pList->ObrSetDevLabel = ObrSetDevLabel;
  pList->ObrChangeDevPin = Pending<PFN_ObrChangeDevPin, "ObrChangeDevPin">;
  pList->ObrUnblockDevPin = Pending<PFN_ObrUnblockDevPin, "ObrUnblockDevPin">;
  pList->ObrSendAPDU = ObrSendAPDU;
  pList->pReserved74 = Entry(DoNothing3);
  pList->pReserved75 = Entry(DoNothing4);
  pList->ObrGetAdminPinInfo = ObrGetAdminPinInfo;

  OBR_U32 grantMajor = 0;
  OBR_U32 grantMinor = 0;
  if (major > 1 || (major == 1 && minor >= 1)) {
    pList->ObrGetDevPort = ObrGetDevPort;
    pList->ObrGetDevName = ObrGetDevName;
    grantMajor = 1;
    grantMinor = 1;
  }
  if (major > 1 || (major == 1 && minor >= 2)) {
    pList->pReserved78 = Entry(DoNothing4);
    pList->pReserved79 = Entry(DoNothing4);
    grantMinor = 2;
  }
  pList->u4Major = grantMajor;
  pList->u4Minor = grantMinor;
  return 0;
}
