// The container, key-pair and certificate operations of the main table (slots 24..29 and
// 44..50). Each matches its PFN_ typedef in obrion/obr_main.h; the main table takes their
// addresses.
//
// Nothing here is cached: container and key handles are the driver's, passed through unchanged,
// and every operation asks the driver afresh. What the library adds is the mapping of the
// callers' selectors to the driver's sign and private flags, the attribute record and the
// public-key forms, both built from the driver's records after their lengths are checked.
#pragma once
#include "base/types.h"
#include "obrion/obr_driver.h"
#include "obrion/obr_main.h"

// Containers.
OBR_EXTERN_C OBR_U32 OBR_API ObrEnumContainer(OBR_HANDLE hApp, void* pvContainerList,
                                              OBR_U32* pu4ContainerListLen);          // slot 24
OBR_EXTERN_C OBR_U32 OBR_API ObrCreateContainer(OBR_HANDLE hApp, const char* szContainerName,
                                                OBR_U32 u4DeleteSec);                 // slot 25
OBR_EXTERN_C OBR_U32 OBR_API ObrOpenContainer(OBR_HANDLE hApp, const char* szContainerName,
                                              OBR_HANDLE* phContainer);               // slot 26
OBR_EXTERN_C OBR_U32 OBR_API ObrGetContainerAttr(OBR_HANDLE hContainer,
                                                 ContainerAttrRecord* pblkContainerAttr);  // 27
OBR_EXTERN_C OBR_U32 OBR_API ObrAsymGenKey(OBR_HANDLE hContainer, OBR_HANDLE* phPubKey,
                                           OBR_HANDLE* phPriKey, OBR_U32 u4AlgID,
                                           OBR_U32 u4GenFlag);                        // slot 28
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteContainer(OBR_HANDLE hApp,
                                                const char* szContainerName);         // slot 29

// Key pairs and certificates.
OBR_EXTERN_C OBR_U32 OBR_API ObrImportAsymKey(OBR_HANDLE hContainer, const void* pvKeyBlob,
                                              OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType);  // 44
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteAsymKey(OBR_HANDLE hContainer, OBR_U32 u4KeyType);  // 45
OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteCert(OBR_HANDLE hContainer, OBR_U32 u4CertType);    // 46
OBR_EXTERN_C OBR_U32 OBR_API ObrReadPubKey(OBR_HANDLE hContainer, void* pvPubKey,
                                           OBR_U32* pu4PubKeyLen, OBR_U32 u4KeyFlag);  // 47
OBR_EXTERN_C OBR_U32 OBR_API ObrWriteCert(OBR_HANDLE hContainer, const void* pvData,
                                          OBR_U32 u4DataLen, OBR_U32 u4CertFlag);     // slot 48
OBR_EXTERN_C OBR_U32 OBR_API ObrReadCert(OBR_HANDLE hContainer, void* pvCert,
                                         OBR_U32* pu4CertLen, OBR_U32 u4CertFlag);    // slot 49
OBR_EXTERN_C OBR_U32 OBR_API ObrGetAsymKeyHandle(OBR_HANDLE hContainer, OBR_U32 u4KeyType,
                                                 OBR_HANDLE* phKey);                  // slot 50

namespace obr {

// Bytes of the driver's public-key answers: the RSA blob, and the elliptic-curve blob.
constexpr u32 kDrvRsaPubKeyBytes = sizeof(DrvRsaPubKeyBlob);  // 268
constexpr u32 kDrvEccPubKeyBytes = sizeof(DrvEccPubKeyBlob);  // 132
// Largest elliptic-curve bit length whose coordinates fit the driver's 64-byte fields.
constexpr u32 kEccBitsMax = 512;

// The algorithm word of one pair from the driver's container type and the pair's bit length:
// RSA 1024 and 2048 bits give their identifiers, other RSA lengths 0; an elliptic-curve
// container gives ASYM_ALG_ECC for both pairs, present or not; other types 0.
u32 ContainerAlgWord(u32 containerType, u32 bits);

// The attribute record of a driver container record. The driver's name field is read no further
// than its 68 bytes and cut at 63 characters, so the record's name always ends in a NUL.
void MakeContainerAttr(const DrvContainerInfo& info, ContainerAttrRecord* out);

// Checks a public-key answer of the driver of `length` bytes held in `blob` (which holds at
// least 268 bytes): exactly 268 bytes is an RSA blob of 1024 or 2048 bits; any other length is
// an elliptic-curve blob, which must be whole (132 bytes or more, at most 268) and of at most
// 512 bits. Gives the length of the library's form; 0xC0450036 for an answer that is neither.
u32 CheckDrvPubKey(const u8* blob, u32 length, u32* formLength);
// Writes the library's form of a checked answer to `out` (which holds the form's length).
void ConvertDrvPubKey(const u8* blob, u32 length, u8* out);

// Ends a name list that the driver wrote into a caller's buffer within its first `limit` bytes.
// True when the list already ends there (nothing is changed; `length` is the list's length up to
// its final NUL). Otherwise the whole names stay, a name cut by the limit is dropped, the list is
// ended by its empty name and false is returned with the new length (0 when `limit` is 0).
bool CloseNameList(char* list, u32 limit, u32* length);

}  // namespace obr
