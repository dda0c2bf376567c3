// The device operations of the main table (ports, locking, device information, random bytes,
// raw commands, name lookups) and the device-PIN operations. Each matches its PFN_ typedef in
// obrion/obr_main.h; the main table takes their addresses.
#pragma once
#include "obrion/obr_main.h"

// Event wait and devices.
OBR_EXTERN_C OBR_U32 OBR_API ObrWaitForDevEvent(OBR_U32* pu4Port, OBR_U32* pu4Event,
                                                OBR_U32 u4Flag);                      // slot 2
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumDev(OBR_U32* pu4Ports, OBR_U32* pu4PortNum);     // slot 3
OBR_EXTERN_C OBR_U32 OBR_API ObrLockDev(OBR_U32 u4Port);                             // slot 4
OBR_EXTERN_C OBR_U32 OBR_API ObrUnlockDev(OBR_U32 u4Port);                           // slot 5
OBR_EXTERN_C OBR_U32 OBR_API ObrGetDevInfo(OBR_U32 u4Port, DevInfoRecord* pblkDevInfo);  // 6
OBR_EXTERN_C OBR_U32 OBR_API ObrGetRand(OBR_U32 u4Port, OBR_BYTE* pu1Rand,
                                        OBR_U32 u4RandLen);                           // slot 7
OBR_EXTERN_C OBR_U32 OBR_API ObrResetDev(OBR_U32 u4Port, OBR_U32 u4ResetType,
                                         OBR_U32 u4Reserved);                         // slot 52
OBR_EXTERN_C OBR_U32 OBR_API ObrFormatDev(OBR_U32 u4Port, const void* pvDevPin,
                                          OBR_U32 u4DevPinLen, OBR_U32 u4DevPinRetry,
                                          const OBR_BYTE* pu1AuthKey, OBR_U32 u4AuthKeyLen,
                                          OBR_U32 u4AuthKeyRetry, OBR_U32 u4Reserved);  // 67
OBR_EXTERN_C OBR_U32 OBR_API ObrBlankDev(OBR_U32 u4Port);                            // slot 69
OBR_EXTERN_C OBR_U32 OBR_API ObrSetDevLabel(OBR_U32 u4Port, const char* szLabel);    // slot 70
OBR_EXTERN_C OBR_U32 OBR_API ObrSendAPDU(OBR_U32 u4Port, const OBR_BYTE* pu1Send,
                                         OBR_U32 u4SendLen, OBR_BYTE* pu1Recv,
                                         OBR_U32* pu4RecvLen);                        // slot 73
OBR_EXTERN_C OBR_U32 OBR_API ObrGetDevPort(const char* szDevName, OBR_U32* pu4Port);  // 76
OBR_EXTERN_C OBR_U32 OBR_API ObrGetDevName(OBR_U32 u4Port, char* szDevName,
                                           OBR_U32* pu4DevNameLen);                   // slot 77

// Device PIN and device authentication (device_auth.cpp).
OBR_EXTERN_C OBR_U32 OBR_API ObrVerifyDevPin(OBR_U32 u4Port, const void* pvData,
                                             OBR_U32 u4DataLen, OBR_U32 u4Mode);      // slot 68
OBR_EXTERN_C OBR_U32 OBR_API ObrChangeDevPin(OBR_U32 u4Port, const void* pvOldPin,
                                             OBR_U32 u4OldPinLen, const void* pvNewPin,
                                             OBR_U32 u4NewPinLen, OBR_U32 u4Mode);    // slot 71
OBR_EXTERN_C OBR_U32 OBR_API ObrUnblockDevPin(OBR_U32 u4Port, const void* pvAuthData,
                                              OBR_U32 u4AuthDataLen, const void* pvNewPin,
                                              OBR_U32 u4NewPinLen);                   // slot 72
