// The slot functions of the driver table, grouped by what they act on. Each follows the contract
// of its slot in obrion/obr_driver.h; driver_entry.cpp puts them into the table.
#pragma once
#include "obrion/obr_driver.h"

namespace obr::softtoken {

// Devices and events (slots_device.cpp, slots_events.cpp).
OBR_U32 OBR_API WaitForDevEvent(char* szDevName, OBR_U32* pu4DevNameLen, OBR_U32* pu4Event);
OBR_U32 OBR_API CancelWaitForDevEvent();
OBR_U32 OBR_API EnumDev(OBR_U32 bPresent, char* szNameList, OBR_U32* pu4Size);
OBR_U32 OBR_API ConnectDev(const char* szName, OBR_U32* phDev);
OBR_U32 OBR_API DisConnectDev(OBR_U32 hDev);
OBR_U32 OBR_API GetDevState(const char* szName, OBR_U32* pu4State);
OBR_U32 OBR_API SetLabel(OBR_U32 hDev, const char* szLabel);
OBR_U32 OBR_API GetDevInfo(OBR_U32 hDev, DrvDevInfo* pInfo);
OBR_U32 OBR_API LockDev(OBR_U32 hDev, OBR_U32 u4TimeoutMs);
OBR_U32 OBR_API UnlockDev(OBR_U32 hDev);
OBR_U32 OBR_API Transmit(OBR_U32 hDev, const OBR_BYTE* pu1Command, OBR_U32 u4CommandLen,
                         OBR_BYTE* pu1Response, OBR_U32* pu4ResponseLen);
OBR_U32 OBR_API DevAuth(OBR_U32 hDev, const OBR_BYTE* pu1AuthData, OBR_U32 u4Len);
OBR_U32 OBR_API GenRandom(OBR_U32 hDev, OBR_BYTE* pu1Random, OBR_U32 u4Len);
OBR_U32 OBR_API ResetDev(OBR_U32 hDev, OBR_U32 u4ResetType, OBR_U32 u4Reserved);
OBR_U32 OBR_API BlankDev(OBR_U32 hDev);
OBR_U32 OBR_API FormatDev(OBR_U32 hDev, const OBR_BYTE* pu1AuthKey, OBR_U32 u4AuthKeyLen,
                          const OBR_BYTE* pu1DevPinValue, OBR_U32 u4DevPinValueLen,
                          OBR_U32 u4RetryLimit);
OBR_U32 OBR_API VerifyDevPin(OBR_U32 hDev, const OBR_BYTE* pu1DevPinValue, OBR_U32 u4Len);
OBR_U32 OBR_API ChangeDevPin(OBR_U32 hDev, const OBR_BYTE* pu1OldValue, const OBR_BYTE* pu1NewValue);
OBR_U32 OBR_API LibControl(OBR_U32 u4Reserved1, OBR_U32 u4Command, OBR_U32 u4Reserved3,
                           OBR_U32 u4Reserved4);

// Applications and PINs (slots_app.cpp).
OBR_U32 OBR_API ChangePIN(OBR_U32 hApp, OBR_U32 u4PinType, const char* szOldPin,
                          const char* szNewPin, OBR_U32* pu4RetryCount);
OBR_U32 OBR_API GetPINInfo(OBR_U32 hApp, OBR_U32 u4PinType, OBR_U32* pu4MaxRetry,
                           OBR_U32* pu4RemainRetry, OBR_U32* pbDefaultPin);
OBR_U32 OBR_API VerifyPIN(OBR_U32 hApp, OBR_U32 u4PinType, const char* szPin,
                          OBR_U32* pu4RetryCount);
OBR_U32 OBR_API UnblockPIN(OBR_U32 hApp, const char* szAdminPin, const char* szNewUserPin,
                           OBR_U32* pu4RetryCount);
OBR_U32 OBR_API ClearSecureState(OBR_U32 hApp);
OBR_U32 OBR_API EnumApplication(OBR_U32 hDev, char* szNameList, OBR_U32* pu4Size);
OBR_U32 OBR_API DeleteApplication(OBR_U32 hDev, const char* szAppName);
OBR_U32 OBR_API OpenApplication(OBR_U32 hDev, const char* szAppName, OBR_U32* phApp);
OBR_U32 OBR_API CloseApplication(OBR_U32 hApp);
OBR_U32 OBR_API CreateApplicationEx(OBR_U32 hDev, const char* szAppName, const OBR_BYTE* pu1SoPin,
                                    OBR_U32 u4SoPinLen, OBR_U32 u4SoPinCount,
                                    const OBR_BYTE* pu1UserPin, OBR_U32 u4UserPinLen,
                                    OBR_U32 u4UserPinCount, OBR_U32 u4CreateFileRights,
                                    OBR_U32 u4Mode);

// Files (slots_file.cpp).
OBR_U32 OBR_API CreateFile(OBR_U32 hApp, const char* szFileName, OBR_U32 u4FileSize,
                           OBR_U32 u4ReadRights, OBR_U32 u4WriteRights);
OBR_U32 OBR_API DeleteFile(OBR_U32 hApp, const char* szFileName);
OBR_U32 OBR_API EnumFiles(OBR_U32 hApp, char* szNameList, OBR_U32* pu4Size);
OBR_U32 OBR_API GetFileInfo(OBR_U32 hApp, const char* szFileName, DrvFileAttr* pAttr);
OBR_U32 OBR_API ReadFile(OBR_U32 hApp, const char* szFileName, OBR_U32 u4Offset, OBR_U32 u4Size,
                         OBR_BYTE* pu1Data, OBR_U32* pu4DataLen);
OBR_U32 OBR_API WriteFile(OBR_U32 hApp, const char* szFileName, OBR_U32 u4Offset,
                          const OBR_BYTE* pu1Data, OBR_U32 u4Size);
OBR_U32 OBR_API OpenFile(OBR_U32 hApp, const char* szFileName, OBR_U32* phFile);
OBR_U32 OBR_API GetFileHandleInfo(OBR_U32 hFile, char* szFileName, OBR_U32* phApp);
OBR_U32 OBR_API CloseHandle(OBR_U32 hHandle);

// Containers, certificates and key handles (slots_container.cpp).
OBR_U32 OBR_API CreateContainer(OBR_U32 hApp, const char* szName, OBR_U32* phContainer);
OBR_U32 OBR_API DeleteContainer(OBR_U32 hApp, const char* szName, OBR_U32 u4Reserved);
OBR_U32 OBR_API OpenContainer(OBR_U32 hApp, const char* szName, OBR_U32* phContainer);
OBR_U32 OBR_API CloseContainer(OBR_U32 hContainer);
OBR_U32 OBR_API EnumContainer(OBR_U32 hApp, char* szNameList, OBR_U32* pu4Size, OBR_U32 u4Reserved);
OBR_U32 OBR_API GetContainerType(OBR_U32 hContainer, OBR_U32* pu4Type);
OBR_U32 OBR_API GetContainerInfo(OBR_U32 hContainer, DrvContainerInfo* pInfo);
OBR_U32 OBR_API ImportCertificate(OBR_U32 hContainer, OBR_U32 bSign, const OBR_BYTE* pu1Cert,
                                  OBR_U32 u4CertLen);
OBR_U32 OBR_API ExportCertificate(OBR_U32 hContainer, OBR_U32 bSign, OBR_BYTE* pu1Cert,
                                  OBR_U32* pu4CertLen);
OBR_U32 OBR_API DeleteContainerObject(OBR_U32 hContainer, OBR_U32 bSign, OBR_U32 u4Object);
OBR_U32 OBR_API GetKeyHandle(OBR_U32 hContainer, OBR_U32 bSign, OBR_U32 bPrivate, OBR_U32* phKey);
OBR_U32 OBR_API GetKeyHandleInfo(OBR_U32 hKey, OBR_U32* phContainer, OBR_U32* pbSign,
                                 OBR_U32* pbPrivate);
OBR_U32 OBR_API ExportPublicKey(OBR_U32 hContainer, OBR_U32 bSign, OBR_BYTE* pu1Blob,
                                OBR_U32* pu4BlobLen);

// Key pairs and the asymmetric operations (slots_key.cpp).
OBR_U32 OBR_API GenKeyPair(OBR_U32 hContainer, OBR_U32 u4Param, OBR_U32 u4Reserved);
OBR_U32 OBR_API ImportKeyPair(OBR_U32 hContainer, OBR_U32 u4Kind, const OBR_BYTE* pu1Blob);
OBR_U32 OBR_API PriKeyOperation(OBR_U32 hContainer, OBR_U32 bSign, OBR_U32 u4Op, OBR_ENTRY uExtra,
                                const OBR_BYTE* pu1Input, OBR_U32 u4InputLen, OBR_BYTE* pu1Output,
                                OBR_U32* pu4OutputLen);
OBR_U32 OBR_API ExtRSAPubKeyOperation(OBR_U32 hContainer, const DrvRsaPubKeyBlob* pBlob,
                                      const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                                      OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
OBR_U32 OBR_API ExtECCPubKeyOperation(OBR_U32 hContainer, OBR_U32 u4Op, const DrvEccPubKeyBlob* pBlob,
                                      const OBR_BYTE* pu1Data, OBR_U32 u4DataLen,
                                      const DrvEccSignatureBlob* pSignature, OBR_BYTE* pu1Output,
                                      OBR_U32* pu4OutputLen);

// Session keys and the symmetric operations (slots_cipher.cpp).
OBR_U32 OBR_API SetSymmKey(OBR_U32 hOwner, const OBR_BYTE* pu1Key, OBR_U32 u4AlgId, OBR_U32* phKey);
OBR_U32 OBR_API EncryptInit(OBR_U32 hKey, DrvBlockCipherParam param);
OBR_U32 OBR_API Encrypt(OBR_U32 hKey, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                        OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
OBR_U32 OBR_API EncryptUpdate(OBR_U32 hKey, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                              OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
OBR_U32 OBR_API EncryptFinal(OBR_U32 hKey, OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
OBR_U32 OBR_API DecryptUpdate(OBR_U32 hKey, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                              OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
OBR_U32 OBR_API DecryptFinal(OBR_U32 hKey, OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
OBR_U32 OBR_API DecryptOneStep(OBR_U32 hKey, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                               OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
OBR_U32 OBR_API GetStreamState(OBR_U32 hKey, OBR_U32 bEncrypt);
OBR_U32 OBR_API SetSymmKeyParam(OBR_U32 hKey, OBR_U32 u4ParamType, const void* pvParam,
                                OBR_U32 u4ParamLen);
OBR_U32 OBR_API GetSymmKeyParam(OBR_U32 hKey, OBR_U32 u4ParamType, void* pvParam,
                                OBR_U32* pu4ParamLen);

// Digests (slots_digest.cpp).
OBR_U32 OBR_API DigestInit(OBR_U32 hDev, OBR_U32 u4AlgId, const DrvEccPubKeyBlob* pPubKey,
                           const OBR_BYTE* pu1Id, OBR_U32 u4IdLen, OBR_U32* phHash);
OBR_U32 OBR_API Digest(OBR_U32 hHash, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                       OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);
OBR_U32 OBR_API DigestUpdate(OBR_U32 hHash, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen);
OBR_U32 OBR_API DigestFinal(OBR_U32 hHash, OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen);

}  // namespace obr::softtoken
