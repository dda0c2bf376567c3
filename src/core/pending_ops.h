// Declarations of the table operations whose subsystems have no header of their own yet: the
// applications, PINs and files (main-table slots 8-23, 80), the containers, keys and cryptography
// (slots 24-50) and the UI table's dialogs (UI slots 1-10). When app/app_api.h, key/key_api.h or
// a UI header arrives, its declarations take over and these lines go. Each matches its PFN_
// typedef in obrion/obr_main.h or obrion/obr_ui.h.
#pragma once
#include "obrion/obr_main.h"
#include "obrion/obr_ui.h"

// Applications, PINs, files.
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumApp(OBR_U32 u4Port, void* pvAppList,
                                        OBR_U32* pu4AppListLen);  // slot 8
// Each PIN is a pointer, a length and a count, the SO PIN's three before the user PIN's. Both
// groups have the same types, so swapping them compiles silently.
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateApp(OBR_U32 u4Port, const char* szAppName,
                                          const void* pvSoPin, OBR_U32 u4SoPinLen,
                                          OBR_U32 u4SoPinCount, const void* pvUserPin,
                                          OBR_U32 u4UserPinLen, OBR_U32 u4UserPinCount,
                                          OBR_U32 u4Flag);  // slot 9
// Trades a port and a name for a handle. The PIN operations below, and those that list, create,
// open and delete files, take that hApp in place of a port.
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenApp(OBR_U32 u4Port, const char* szAppName,
                                        OBR_HANDLE* phApp);  // slot 10
// Works from port and name like ObrOpenApp, so no application handle is needed to call it.
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteApp(OBR_U32 u4Port, const char* szAppName);  // slot 11
OBR_EXTERN_C OBR_U32 OBR_API ObrVerifyPin(OBR_HANDLE hApp, const void* pvPin, OBR_U32 u4PinLen,
                                          OBR_U32 u4PinType);  // slot 12
// Old PIN before new PIN. Both are a const void* with an OBR_U32 length, so the compiler does not
// notice a swap.
OBR_EXTERN_C OBR_U32 OBR_API ObrChangePin(OBR_HANDLE hApp, const void* pvOldPin,
                                          OBR_U32 u4OldPinLen, const void* pvNewPin,
                                          OBR_U32 u4NewPinLen, OBR_U32 u4PinType);  // slot 13
// Has no u4PinType, unlike ObrChangePin: the position fixes the role, SO PIN first and new user
// PIN second.
OBR_EXTERN_C OBR_U32 OBR_API ObrUnblockPin(OBR_HANDLE hApp, const void* pvSOPin, OBR_U32 u4SOPinLen,
                                           const void* pvNewUserPin,
                                           OBR_U32 u4NewUserPinLen);  // slot 14
// The counts are OBR_BYTE objects while the flag is an OBR_U32, so the pointers are not
// interchangeable.
OBR_EXTERN_C OBR_U32 OBR_API ObrGetUserPinInfo(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                               OBR_BYTE* pu1LeftCount,
                                               OBR_U32* pu4DefaultPinFlag);  // slot 15
OBR_EXTERN_C OBR_U32 OBR_API ObrClearPin(OBR_HANDLE hApp, OBR_U32 u4PinType);  // slot 16
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumFiles(OBR_HANDLE hApp, void* pvFileList,
                                          OBR_U32* pu4FileListLen);  // slot 17
// Four OBR_U32 values stand in a row: size, then read, write and delete. Their order is not
// checked by the compiler.
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateFile(OBR_HANDLE hApp, const char* szFileName,
                                           OBR_U32 u4FileSize, OBR_U32 u4ReadSec,
                                           OBR_U32 u4WriteSec, OBR_U32 u4DeleteSec);  // slot 18
// The handle from phFile is what the attribute, read and write operations take; ObrDeleteFile goes
// by hApp and name instead.
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenFile(OBR_HANDLE hApp, const char* szFileName,
                                         OBR_HANDLE* phFile);  // slot 19
OBR_EXTERN_C OBR_U32 OBR_API ObrGetFileAttr(OBR_HANDLE hFile,
                                            FileAttrRecord* pblkFileAttr);  // slot 20
// u4Size is passed by value, so the signature has no place to report fewer bytes than were asked
// for.
OBR_EXTERN_C OBR_U32 OBR_API ObrReadFile(OBR_HANDLE hFile, void* pvReadData, OBR_U32 u4Offset,
                                         OBR_U32 u4Size);  // slot 21
// Offset comes before size and both are OBR_U32: swapping 16 and 4 compiles and asks for 16 bytes
// at offset 4 in place of 4 bytes at offset 16.
OBR_EXTERN_C OBR_U32 OBR_API ObrWriteFile(OBR_HANDLE hFile, const void* pvWriteData,
                                          OBR_U32 u4Offset, OBR_U32 u4Size);  // slot 22
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteFile(OBR_HANDLE hApp, const char* szFileName);  // slot 23
// Has the same parameter types as ObrGetUserPinInfo, so putting one in the other's slot compiles.
// The slot number breaks the run 8-23 and has to be checked by hand.
OBR_EXTERN_C OBR_U32 OBR_API ObrGetAdminPinInfo(OBR_HANDLE hApp, OBR_BYTE* pu1MaxCount,
                                                OBR_BYTE* pu1LeftCount,
                                                OBR_U32* pu4DefaultPinFlag);  // slot 80

// Containers, certificates, keys, encryption, signatures, digests.
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumContainer(OBR_HANDLE hApp, void* pvContainerList,
                                              OBR_U32* pu4ContainerListLen);  // slot 24
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateContainer(OBR_HANDLE hApp, const char* szContainerName,
                                                OBR_U32 u4DeleteSec);  // slot 25
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenContainer(OBR_HANDLE hApp, const char* szContainerName,
                                              OBR_HANDLE* phContainer);  // slot 26
// slot 27
OBR_EXTERN_C OBR_U32 OBR_API ObrGetContainerAttr(OBR_HANDLE hContainer,
                                                 ContainerAttrRecord* pblkContainerAttr);
// The public key handle comes before the private one, and both pointers have the same type.
OBR_EXTERN_C OBR_U32 OBR_API ObrAsymGenKey(OBR_HANDLE hContainer, OBR_HANDLE* phPubKey,
                                           OBR_HANDLE* phPriKey, OBR_U32 u4AlgID,
                                           OBR_U32 u4GenFlag);  // slot 28
// Shares its parameter types with ObrDeleteFile in slot 23, so a mix-up of the two slots passes
// the compiler.
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteContainer(OBR_HANDLE hApp,
                                                const char* szContainerName);  // slot 29
OBR_EXTERN_C OBR_U32 OBR_API ObrGetSymmKey(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                           OBR_ENTRY uReserved3);  // slot 30
// The length goes in by value here; ObrGetSymmKeyParam takes a pointer to it, so that the call can
// change it.
OBR_EXTERN_C OBR_U32 OBR_API ObrSetSymmKeyParam(OBR_HANDLE hKey, const void* pvParam,
                                                OBR_U32 u4ParamLen,
                                                OBR_U32 u4ParamType);  // slot 31
OBR_EXTERN_C OBR_U32 OBR_API ObrGetSymmKeyParam(OBR_HANDLE hKey, void* pvParam,
                                                OBR_U32* pu4ParamLen,
                                                OBR_U32 u4ParamType);  // slot 32
// Blob length precedes u4EnvType here, while ObrExportSymmKey has u4EnvType first and the length
// pointer last.
OBR_EXTERN_C OBR_U32 OBR_API ObrImportSymmKey(OBR_HANDLE hHandle, const SymmKeyBlock* pblkSymmKey,
                                              OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType,
                                              OBR_HANDLE* phKey);  // slot 33
// pvWrapKey comes without a length, so no argument states how many bytes it points to.
OBR_EXTERN_C OBR_U32 OBR_API ObrExportSymmKey(OBR_HANDLE hHandle, OBR_U32 u4AlgID,
                                              const void* pvWrapKey, void* pvKeyBlob,
                                              OBR_U32 u4EnvType,
                                              OBR_U32* pu4KeyBlobLen);  // slot 34
OBR_EXTERN_C OBR_U32 OBR_API ObrEncrypt(OBR_HANDLE hKey, const void* pvInput, OBR_U32 u4InputLen,
                                        void* pvOutput, OBR_U32* pu4OutputLen,
                                        OBR_U32 u4Flag);  // slot 35
// Same parameter types as ObrEncrypt: exchanging slots 35 and 36 would compile and show up only at
// run time.
OBR_EXTERN_C OBR_U32 OBR_API ObrDecrypt(OBR_HANDLE hKey, const void* pvInput, OBR_U32 u4InputLen,
                                        void* pvOutput, OBR_U32* pu4OutputLen,
                                        OBR_U32 u4Flag);  // slot 36
OBR_EXTERN_C OBR_U32 OBR_API ObrSign(OBR_HANDLE hSignKey, const void* pvSignData,
                                     OBR_U32 u4SignDataLen, void* pvSignature,
                                     OBR_U32* pu4SignatureLen);  // slot 37
// The directions are reversed from ObrSign: the signature is const input with its length by value,
// and the data is a writable buffer with a length pointer. The signature also comes first.
OBR_EXTERN_C OBR_U32 OBR_API ObrVerifySignature(OBR_HANDLE hPubKey, const void* pvSignature,
                                                OBR_U32 u4SignatureLen, void* pvSignData,
                                                OBR_U32* pu4SignDataLen);  // slot 38
// A digest starts from a port rather than an application or container handle; the handle from
// phHash then goes to ObrHash.
OBR_EXTERN_C OBR_U32 OBR_API ObrHashInit(OBR_U32 u4Port, OBR_U32 u4AlgID,
                                         OBR_HANDLE* phHash);  // slot 39
OBR_EXTERN_C OBR_U32 OBR_API ObrHashSetIV(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                          OBR_ENTRY uReserved3);  // slot 40
// Takes four OBR_ENTRY values, one more than ObrHashSetIV and ObrGetSymmKey.
OBR_EXTERN_C OBR_U32 OBR_API ObrHashGetParam(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                             OBR_ENTRY uReserved3,
                                             OBR_ENTRY uReserved4);  // slot 41
// Output precedes input, the reverse of ObrEncrypt. Exchanging the two pairs fails to compile,
// since one length is a pointer and the other a value.
OBR_EXTERN_C OBR_U32 OBR_API ObrHash(OBR_HANDLE hHash, void* pvOutput, OBR_U32* pu4OutputLen,
                                     const void* pvInput, OBR_U32 u4InputLen,
                                     OBR_U32 u4FinalFlag);  // slot 42
// There is no argument for the kind of handle, so an implementation has to learn it from the
// handle itself.
OBR_EXTERN_C OBR_U32 OBR_API ObrCloseHandle(OBR_HANDLE hHandle);  // slot 43
OBR_EXTERN_C OBR_U32 OBR_API ObrImportAsymKey(OBR_HANDLE hContainer, const void* pvKeyBlob,
                                              OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType);  // slot 44
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteAsymKey(OBR_HANDLE hContainer, OBR_U32 u4KeyType);  // slot 45
// Same types as ObrDeleteAsymKey in slot 45, but the second value is a certificate type, not a key
// type.
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteCert(OBR_HANDLE hContainer, OBR_U32 u4CertType);  // slot 46
OBR_EXTERN_C OBR_U32 OBR_API ObrReadPubKey(OBR_HANDLE hContainer, void* pvPubKey,
                                           OBR_U32* pu4PubKeyLen, OBR_U32 u4KeyFlag);  // slot 47
OBR_EXTERN_C OBR_U32 OBR_API ObrWriteCert(OBR_HANDLE hContainer, const void* pvData,
                                          OBR_U32 u4DataLen, OBR_U32 u4CertFlag);  // slot 48
// The length is a pointer here and a plain value in ObrWriteCert, as data flows the other way.
OBR_EXTERN_C OBR_U32 OBR_API ObrReadCert(OBR_HANDLE hContainer, void* pvCert, OBR_U32* pu4CertLen,
                                         OBR_U32 u4CertFlag);  // slot 49
OBR_EXTERN_C OBR_U32 OBR_API ObrGetAsymKeyHandle(OBR_HANDLE hContainer, OBR_U32 u4KeyType,
                                                 OBR_HANDLE* phKey);  // slot 50

// UI table.
OBR_EXTERN_C OBR_U32 OBR_API ObrUISelectDev(ObrSelToken* pblkSelToken,
                                            OBR_U32* pu4SelectIndex);  // UI slot 1
OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetPin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                         char* szPin, OBR_U32* pu4Pin);  // UI slot 2
OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetChangePin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                               char* szOldPin, OBR_U32* pu4OldPin, char* szNewPin,
                                               OBR_U32* pu4NewPin);  // UI slot 3
// Matches ObrUIGetChangePin type for type, so the compiler cannot tell UI slots 3 and 4 apart.
OBR_EXTERN_C OBR_U32 OBR_API ObrUIGetFirstChangePin(const ObrPinCtx* pblkPinCtx, OBR_U32 u4PinType,
                                                    char* szOldPin, OBR_U32* pu4OldPin,
                                                    char* szNewPin,
                                                    OBR_U32* pu4NewPin);  // UI slot 4
// u4PinType comes before u4Error; both are OBR_U32, so a swap goes unnoticed.
OBR_EXTERN_C OBR_U32 OBR_API ObrUIProcessPinError(OBR_HWND hParent, OBR_U32 u4PinType,
                                                  OBR_U32 u4Error);  // UI slot 5
OBR_EXTERN_C OBR_U32 OBR_API ObrSetDevInfo(const ObrDevInfoCtx* pblkDevInfoCtx);  // UI slot 6
// hParent is the last parameter here but the first in the other UI operations that take one
// directly.
OBR_EXTERN_C OBR_U32 OBR_API ObrUIShowInfo(OBR_U32 u4Mode, OBR_U32 u4LangId,
                                           OBR_HWND hParent);  // UI slot 7
// ObrUIShowInfo gives back no window handle, so u4Mode is the one value that can tie this call to
// it.
OBR_EXTERN_C OBR_U32 OBR_API ObrUICloseInfo(OBR_U32 u4Mode);  // UI slot 8
OBR_EXTERN_C OBR_U32 OBR_API ObrUIShowRetryWarning(OBR_HWND hParent,
                                                   OBR_U32 u4Attempts);  // UI slot 9
// Same types as ObrUIShowRetryWarning, but the number is a language id, not an attempt count.
OBR_EXTERN_C OBR_U32 OBR_API ObrShouldChangeDefaultPIN(OBR_HWND hParent,
                                                       OBR_U32 u4LangId);  // UI slot 10
