// Operations not built yet. Each answers RC_NOT_SUPPORTED with its entry and exit lines, so
// a host sees a well-formed table from the start. The subsystem that builds an operation
// deletes its stub here in the same change.
#include "core/api_call.h"
#include "core/pending_ops.h"
#include "device/device_api.h"

namespace {

// Shared body of the stubs outside the UI table: ApiCall opens with the operation's name and
// done() closes it with the result. The stubs pass string literals, which live as long as the
// program, so the pointer stays valid. No stub forwards its arguments, so null pointers, bad
// handles and zero lengths get the same answer as good ones.
OBR_U32 Pending(const char* name) {
  // A named local rather than a temporary, since done() on the next line has to run on this same
  // object.
  obr::ApiCall call(name);
  // RC_NOT_SUPPORTED is already a library code, and TranslateDriverCode hands those back
  // unchanged, so translation cannot turn this answer into another one.
  return call.done(RC_NOT_SUPPORTED);
}

// UI operations answer untranslated and name the UI unit in their error lines.
OBR_U32 PendingUi(const char* name) {
  // Pending names no unit, so a UI operation routed through it would not show the UI unit in its
  // error lines.
  obr::ApiCall call(name, obr::kUnitUi);
  // leave() stands where Pending has done(): the code goes out as given, without the driver-code
  // translation.
  return call.leave(RC_NOT_SUPPORTED);
}

}  // namespace

// ---- devices (device/device_api.h) ----
OBR_EXTERN_C OBR_U32 OBR_API ObrVerifyDevPin(OBR_U32 u4Port, const void* pvData, OBR_U32 u4DataLen,
                                             OBR_U32 u4Mode) {
  return Pending("ObrVerifyDevPin");
}
// Old and new PIN are dropped without a comparison or a length check. pending_ops.h does not
// declare the device PIN operations; their declarations come through device/device_api.h, which is
// why that header is included here.
OBR_EXTERN_C OBR_U32 OBR_API ObrChangeDevPin(OBR_U32 u4Port, const void* pvOldPin,
                                             OBR_U32 u4OldPinLen, const void* pvNewPin,
                                             OBR_U32 u4NewPinLen, OBR_U32 u4Mode) {
  return Pending("ObrChangeDevPin");
}
// The authentication data never leaves this function, so a wrong value costs no attempt.
OBR_EXTERN_C OBR_U32 OBR_API ObrUnblockDevPin(OBR_U32 u4Port, const void* pvAuthData,
                                              OBR_U32 u4AuthDataLen, const void* pvNewPin,
                                              OBR_U32 u4NewPinLen) {
  return Pending("ObrUnblockDevPin");
}

// ---- applications, PINs, files ----
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumApp(OBR_U32 u4Port, void* pvAppList, OBR_U32* pu4AppListLen) {
  // The list and *pu4AppListLen stay as the caller set them, so a length query with a null list
  // learns no size. The return code has to be tested before the length is used.
  return Pending("ObrEnumApp");
}
// None of the nine arguments is read, so an empty name or a null PIN does not change the result.
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateApp(OBR_U32 u4Port, const char* szAppName,
                                          const void* pvSoPin, OBR_U32 u4SoPinLen,
                                          OBR_U32 u4SoPinCount, const void* pvUserPin,
                                          OBR_U32 u4UserPinLen, OBR_U32 u4UserPinCount,
                                          OBR_U32 u4Flag) {
  return Pending("ObrCreateApp");
}
// *phApp is not written, not even with a null value. A caller that did not initialise its handle
// still holds an indeterminate one after the call.
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenApp(OBR_U32 u4Port, const char* szAppName, OBR_HANDLE* phApp) {
  return Pending("ObrOpenApp");
}
// The name is not looked up, so this answer does not tell whether the application exists.
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteApp(OBR_U32 u4Port, const char* szAppName) {
  return Pending("ObrDeleteApp");
}
// The answer carries no tries left: that low nibble belongs to RC_PIN_WRONG, which is not returned
// here.
OBR_EXTERN_C OBR_U32 OBR_API ObrVerifyPin(OBR_HANDLE hApp, const void* pvPin, OBR_U32 u4PinLen,
                                          OBR_U32 u4PinType) {
  return Pending("ObrVerifyPin");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrChangePin(OBR_HANDLE hApp, const void* pvOldPin,
                                          OBR_U32 u4OldPinLen, const void* pvNewPin,
                                          OBR_U32 u4NewPinLen, OBR_U32 u4PinType) {
  return Pending("ObrChangePin");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrUnblockPin(OBR_HANDLE hApp, const void* pvSOPin, OBR_U32 u4SOPinLen,
                                           const void* pvNewUserPin, OBR_U32 u4NewUserPinLen) {
  return Pending("ObrUnblockPin");
}
// The three outputs are not written: counts preset to 15 and 15 still read 15 and 15 afterwards
// and say nothing about the PIN.
OBR_EXTERN_C OBR_U32 OBR_API ObrGetUserPinInfo(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                               OBR_BYTE* pu1LeftCount, OBR_U32* pu4DefaultPinFlag) {
  return Pending("ObrGetUserPinInfo");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrClearPin(OBR_HANDLE hApp, OBR_U32 u4PinType) {
  return Pending("ObrClearPin");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumFiles(OBR_HANDLE hApp, void* pvFileList,
                                          OBR_U32* pu4FileListLen) {
  return Pending("ObrEnumFiles");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateFile(OBR_HANDLE hApp, const char* szFileName,
                                           OBR_U32 u4FileSize, OBR_U32 u4ReadSec,
                                           OBR_U32 u4WriteSec, OBR_U32 u4DeleteSec) {
  return Pending("ObrCreateFile");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenFile(OBR_HANDLE hApp, const char* szFileName,
                                         OBR_HANDLE* phFile) {
  return Pending("ObrOpenFile");
}
// The record is not filled or cleared, so its fields keep whatever the caller left in them.
OBR_EXTERN_C OBR_U32 OBR_API ObrGetFileAttr(OBR_HANDLE hFile, FileAttrRecord* pblkFileAttr) {
  return Pending("ObrGetFileAttr");
}
// Offset and size are not range-checked and pvReadData keeps its bytes. A buffer cleared
// beforehand still holds zeros, which must not be taken for file content.
OBR_EXTERN_C OBR_U32 OBR_API ObrReadFile(OBR_HANDLE hFile, void* pvReadData, OBR_U32 u4Offset,
                                         OBR_U32 u4Size) {
  return Pending("ObrReadFile");
}
// A write with u4Size 0 is refused as well; it does not count as an empty success.
OBR_EXTERN_C OBR_U32 OBR_API ObrWriteFile(OBR_HANDLE hFile, const void* pvWriteData,
                                          OBR_U32 u4Offset, OBR_U32 u4Size) {
  return Pending("ObrWriteFile");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteFile(OBR_HANDLE hApp, const char* szFileName) {
  return Pending("ObrDeleteFile");
}
// The parameter list equals that of ObrGetUserPinInfo, so the literal passed on is what tells the
// two apart in the trace.
OBR_EXTERN_C OBR_U32 OBR_API ObrGetAdminPinInfo(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                                OBR_BYTE* pu1LeftCount,
                                                OBR_U32* pu4DefaultPinFlag) {
  return Pending("ObrGetAdminPinInfo");
}

// ---- containers, keys, cryptography ----
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumContainer(OBR_HANDLE hApp, void* pvContainerList,
                                              OBR_U32* pu4ContainerListLen) {
  return Pending("ObrEnumContainer");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateContainer(OBR_HANDLE hApp, const char* szContainerName,
                                                OBR_U32 u4DeleteSec) {
  return Pending("ObrCreateContainer");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenContainer(OBR_HANDLE hApp, const char* szContainerName,
                                              OBR_HANDLE* phContainer) {
  return Pending("ObrOpenContainer");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrGetContainerAttr(OBR_HANDLE hContainer,
                                                 ContainerAttrRecord* pblkContainerAttr) {
  return Pending("ObrGetContainerAttr");
}
// Neither key handle is written, so clean-up code must not close them after this answer.
OBR_EXTERN_C OBR_U32 OBR_API ObrAsymGenKey(OBR_HANDLE hContainer, OBR_HANDLE* phPubKey,
                                           OBR_HANDLE* phPriKey, OBR_U32 u4AlgID,
                                           OBR_U32 u4GenFlag) {
  return Pending("ObrAsymGenKey");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteContainer(OBR_HANDLE hApp, const char* szContainerName) {
  return Pending("ObrDeleteContainer");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrGetSymmKey(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                           OBR_ENTRY uReserved3) {
  return Pending("ObrGetSymmKey");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrSetSymmKeyParam(OBR_HANDLE hKey, const void* pvParam,
                                                OBR_U32 u4ParamLen, OBR_U32 u4ParamType) {
  return Pending("ObrSetSymmKeyParam");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrGetSymmKeyParam(OBR_HANDLE hKey, void* pvParam,
                                                OBR_U32* pu4ParamLen, OBR_U32 u4ParamType) {
  return Pending("ObrGetSymmKeyParam");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrImportSymmKey(OBR_HANDLE hHandle, const SymmKeyBlock* pblkSymmKey,
                                              OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType,
                                              OBR_HANDLE* phKey) {
  return Pending("ObrImportSymmKey");
}
// Passing a null pvKeyBlob is no size query here, because *pu4KeyBlobLen is left alone.
OBR_EXTERN_C OBR_U32 OBR_API ObrExportSymmKey(OBR_HANDLE hHandle, OBR_U32 u4AlgID,
                                              const void* pvWrapKey, void* pvKeyBlob,
                                              OBR_U32 u4EnvType, OBR_U32* pu4KeyBlobLen) {
  return Pending("ObrExportSymmKey");
}
// pvOutput and *pu4OutputLen are not touched. With one buffer for input and output, the plaintext
// is still in it after the call, so a caller that skips the return code would go on with
// unencrypted data.
OBR_EXTERN_C OBR_U32 OBR_API ObrEncrypt(OBR_HANDLE hKey, const void* pvInput, OBR_U32 u4InputLen,
                                        void* pvOutput, OBR_U32* pu4OutputLen, OBR_U32 u4Flag) {
  return Pending("ObrEncrypt");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrDecrypt(OBR_HANDLE hKey, const void* pvInput, OBR_U32 u4InputLen,
                                        void* pvOutput, OBR_U32* pu4OutputLen, OBR_U32 u4Flag) {
  return Pending("ObrDecrypt");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrSign(OBR_HANDLE hSignKey, const void* pvSignData,
                                     OBR_U32 u4SignDataLen, void* pvSignature,
                                     OBR_U32* pu4SignatureLen) {
  return Pending("ObrSign");
}
// This is no verdict on the signature: a good one and a bad one both give RC_NOT_SUPPORTED. A
// caller has to treat the data as unverified.
OBR_EXTERN_C OBR_U32 OBR_API ObrVerifySignature(OBR_HANDLE hPubKey, const void* pvSignature,
                                                OBR_U32 u4SignatureLen, void* pvSignData,
                                                OBR_U32* pu4SignDataLen) {
  return Pending("ObrVerifySignature");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrHashInit(OBR_U32 u4Port, OBR_U32 u4AlgID, OBR_HANDLE* phHash) {
  return Pending("ObrHashInit");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrHashSetIV(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                          OBR_ENTRY uReserved3) {
  return Pending("ObrHashSetIV");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrHashGetParam(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                             OBR_ENTRY uReserved3, OBR_ENTRY uReserved4) {
  return Pending("ObrHashGetParam");
}
// u4FinalFlag is not read and no digest state is kept, so an intermediate block and the last one
// get the same answer.
OBR_EXTERN_C OBR_U32 OBR_API ObrHash(OBR_HANDLE hHash, void* pvOutput, OBR_U32* pu4OutputLen,
                                     const void* pvInput, OBR_U32 u4InputLen, OBR_U32 u4FinalFlag) {
  return Pending("ObrHash");
}
// Nothing is released. The open, create and import stubs above write no handle, so a refused call
// to one of them leaves nothing to close.
OBR_EXTERN_C OBR_U32 OBR_API ObrCloseHandle(OBR_HANDLE hHandle) {
  return Pending("ObrCloseHandle");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrImportAsymKey(OBR_HANDLE hContainer, const void* pvKeyBlob,
                                              OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType) {
  return Pending("ObrImportAsymKey");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteAsymKey(OBR_HANDLE hContainer, OBR_U32 u4KeyType) {
  return Pending("ObrDeleteAsymKey");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteCert(OBR_HANDLE hContainer, OBR_U32 u4CertType) {
  return Pending("ObrDeleteCert");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrReadPubKey(OBR_HANDLE hContainer, void* pvPubKey,
                                           OBR_U32* pu4PubKeyLen, OBR_U32 u4KeyFlag) {
  return Pending("ObrReadPubKey");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrWriteCert(OBR_HANDLE hContainer, const void* pvData,
                                          OBR_U32 u4DataLen, OBR_U32 u4CertFlag) {
  return Pending("ObrWriteCert");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrReadCert(OBR_HANDLE hContainer, void* pvCert, OBR_U32* pu4CertLen,
                                         OBR_U32 u4CertFlag) {
  return Pending("ObrReadCert");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrGetAsymKeyHandle(OBR_HANDLE hContainer, OBR_U32 u4KeyType,
                                                 OBR_HANDLE* phKey) {
  return Pending("ObrGetAsymKeyHandle");
}

// ---- UI table ----
OBR_EXTERN_C OBR_U32 OBR_API ObrUISelectDev(ObrSelToken* pblkSelToken, OBR_U32* pu4SelectIndex) {
  // *pu4SelectIndex is not set: an index preset to 0 must not be read as the user picking the
  // first entry.
  return PendingUi("ObrUISelectDev");
}
// Not even a terminator is written to szPin, so an uninitialised buffer must not be read as a
// string afterwards.
OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetPin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                         char* szPin, OBR_U32* pu4Pin) {
  return PendingUi("ObrUIGetPin");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetChangePin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                               char* szOldPin, OBR_U32* pu4OldPin, char* szNewPin,
                                               OBR_U32* pu4NewPin) {
  return PendingUi("ObrUIGetChangePin");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetFirstChangePin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                                    char* szOldPin, OBR_U32* pu4OldPin,
                                                    char* szNewPin, OBR_U32* pu4NewPin) {
  return PendingUi("ObrUIGetFirstChangePin");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrUIProcessPinError(OBR_HWND hParent, OBR_U32 u4PinType,
                                                  OBR_U32 u4Error) {
  return PendingUi("ObrUIProcessPinError");
}
// The name lacks the UI prefix, yet the operation sits in the UI table. The table, not the name,
// decides between PendingUi and Pending.
OBR_EXTERN_C OBR_U32 OBR_API ObrSetDevInfo(const ObrDevInfoCtx* pblkDevInfoCtx) {
  return PendingUi("ObrSetDevInfo");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrUIShowInfo(OBR_U32 u4Mode, OBR_U32 u4LangId, OBR_HWND hParent) {
  return PendingUi("ObrUIShowInfo");
}
// No window state is kept, so closing without an earlier ObrUIShowInfo gets the same answer as
// closing after one.
OBR_EXTERN_C OBR_U32 OBR_API ObrUICloseInfo(OBR_U32 u4Mode) {
  return PendingUi("ObrUICloseInfo");
}
OBR_EXTERN_C OBR_U32 OBR_API ObrUIShowRetryWarning(OBR_HWND hParent, OBR_U32 u4Attempts) {
  return PendingUi("ObrUIShowRetryWarning");
}
// The name asks a yes or no question, but RC_NOT_SUPPORTED is neither, so a caller must not use
// the result as a truth value.
OBR_EXTERN_C OBR_U32 OBR_API ObrShouldChangeDefaultPIN(OBR_HWND hParent, OBR_U32 u4LangId) {
  return PendingUi("ObrShouldChangeDefaultPIN");
}
