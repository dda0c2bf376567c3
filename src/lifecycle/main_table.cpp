// The main table: the one place that hands out the main operations, the version grant, the
// library-control slot and the slots that do nothing.
#include "obrion/obr_main.h"

#include "app/app_api.h"
#include "core/context.h"
#include "core/driver.h"
#include "core/guard.h"
#include "device/device_api.h"
#include "key/container_api.h"
#include "key/crypt_api.h"
#include "key/hash_api.h"
#include "key/symm_api.h"

namespace {

// Slots that do nothing, one per argument count: under __stdcall the callee removes its own
// arguments, so a slot called with N arguments must be a function of N arguments.
OBR_U32 OBR_API DoNothing2(OBR_U32, OBR_U32) noexcept { return 0; }
OBR_U32 OBR_API DoNothing3(OBR_U32, OBR_U32, OBR_U32) noexcept { return 0; }
OBR_U32 OBR_API DoNothing4(OBR_U32, OBR_U32, OBR_U32, OBR_U32) noexcept { return 0; }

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
  using obr::Guarded;
  if (!pList) return RC_BAD_ARGUMENT;
  // The version words are pointer-size entries holding 32-bit numbers.
  const OBR_U32 major = static_cast<OBR_U32>(pList->u4Major);
  const OBR_U32 minor = static_cast<OBR_U32>(pList->u4Minor);

  pList->ObrWaitForDevEvent = Guarded<&ObrWaitForDevEvent>;
  pList->ObrEnumDev = Guarded<&ObrEnumDev>;
  pList->ObrLockDev = Guarded<&ObrLockDev>;
  pList->ObrUnlockDev = Guarded<&ObrUnlockDev>;
  pList->ObrGetDevInfo = Guarded<&ObrGetDevInfo>;
  pList->ObrGetRand = Guarded<&ObrGetRand>;
  pList->ObrEnumApp = Guarded<&ObrEnumApp>;
  pList->ObrCreateApp = Guarded<&ObrCreateApp>;
  pList->ObrOpenApp = Guarded<&ObrOpenApp>;
  pList->ObrDeleteApp = Guarded<&ObrDeleteApp>;
  pList->ObrVerifyPin = Guarded<&ObrVerifyPin>;
  pList->ObrChangePin = Guarded<&ObrChangePin>;
  pList->ObrUnblockPin = Guarded<&ObrUnblockPin>;
  pList->ObrGetUserPinInfo = Guarded<&ObrGetUserPinInfo>;
  pList->ObrClearPin = Guarded<&ObrClearPin>;
  pList->ObrEnumFiles = Guarded<&ObrEnumFiles>;
  pList->ObrCreateFile = Guarded<&ObrCreateFile>;
  pList->ObrOpenFile = Guarded<&ObrOpenFile>;
  pList->ObrGetFileAttr = Guarded<&ObrGetFileAttr>;
  pList->ObrReadFile = Guarded<&ObrReadFile>;
  pList->ObrWriteFile = Guarded<&ObrWriteFile>;
  pList->ObrDeleteFile = Guarded<&ObrDeleteFile>;
  pList->ObrEnumContainer = Guarded<&ObrEnumContainer>;
  pList->ObrCreateContainer = Guarded<&ObrCreateContainer>;
  pList->ObrOpenContainer = Guarded<&ObrOpenContainer>;
  pList->ObrGetContainerAttr = Guarded<&ObrGetContainerAttr>;
  pList->ObrAsymGenKey = Guarded<&ObrAsymGenKey>;
  pList->ObrDeleteContainer = Guarded<&ObrDeleteContainer>;
  pList->ObrGetSymmKey = Guarded<&ObrGetSymmKey>;
  pList->ObrSetSymmKeyParam = Guarded<&ObrSetSymmKeyParam>;
  pList->ObrGetSymmKeyParam = Guarded<&ObrGetSymmKeyParam>;
  pList->ObrImportSymmKey = Guarded<&ObrImportSymmKey>;
  pList->ObrExportSymmKey = Guarded<&ObrExportSymmKey>;
  pList->ObrEncrypt = Guarded<&ObrEncrypt>;
  pList->ObrDecrypt = Guarded<&ObrDecrypt>;
  pList->ObrSign = Guarded<&ObrSign>;
  pList->ObrVerifySignature = Guarded<&ObrVerifySignature>;
  pList->ObrHashInit = Guarded<&ObrHashInit>;
  pList->ObrHashSetIV = Guarded<&ObrHashSetIV>;
  pList->ObrHashGetParam = Guarded<&ObrHashGetParam>;
  pList->ObrHash = Guarded<&ObrHash>;
  pList->ObrCloseHandle = Guarded<&ObrCloseHandle>;
  pList->ObrImportAsymKey = Guarded<&ObrImportAsymKey>;
  pList->ObrDeleteAsymKey = Guarded<&ObrDeleteAsymKey>;
  pList->ObrDeleteCert = Guarded<&ObrDeleteCert>;
  pList->ObrReadPubKey = Guarded<&ObrReadPubKey>;
  pList->ObrWriteCert = Guarded<&ObrWriteCert>;
  pList->ObrReadCert = Guarded<&ObrReadCert>;
  pList->ObrGetAsymKeyHandle = Guarded<&ObrGetAsymKeyHandle>;
  pList->ObrLibControl = Guarded<&ObrLibControl>;
  pList->ObrResetDev = Guarded<&ObrResetDev>;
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
  pList->ObrFormatDev = Guarded<&ObrFormatDev>;
  pList->ObrVerifyDevPin = Guarded<&ObrVerifyDevPin>;
  pList->ObrBlankDev = Guarded<&ObrBlankDev>;
  pList->ObrSetDevLabel = Guarded<&ObrSetDevLabel>;
  pList->ObrChangeDevPin = Guarded<&ObrChangeDevPin>;
  pList->ObrUnblockDevPin = Guarded<&ObrUnblockDevPin>;
  pList->ObrSendAPDU = Guarded<&ObrSendAPDU>;
  pList->pReserved74 = Entry(DoNothing3);
  pList->pReserved75 = Entry(DoNothing4);
  pList->ObrGetAdminPinInfo = Guarded<&ObrGetAdminPinInfo>;

  OBR_U32 grantMajor = 0;
  OBR_U32 grantMinor = 0;
  if (major > 1 || (major == 1 && minor >= 1)) {
    pList->ObrGetDevPort = Guarded<&ObrGetDevPort>;
    pList->ObrGetDevName = Guarded<&ObrGetDevName>;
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
