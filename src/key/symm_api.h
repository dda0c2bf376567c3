// The symmetric-key operations of the main table (slots 30..34 and 43) and the library's table of
// software keys: the DES family keys that the library holds itself and enciphers with in
// software (key/crypt_api.h), under handles 0xFF000000 + slot.
//
// Taking and freeing a slot, and every read or change of one, go under one process-local lock,
// so two threads never take the same slot and a cipher never reads a slot half-written or freed
// under it. The table lives for the process: it survives re-initialisation, and slots are not
// released when a device goes.
#pragma once
#include "base/types.h"
#include "obrion/obr_main.h"

OBR_EXTERN_C OBR_U32 OBR_API ObrGetSymmKey(OBR_ENTRY uReserved1, OBR_ENTRY uReserved2,
                                           OBR_ENTRY uReserved3);                      // slot 30
OBR_EXTERN_C OBR_U32 OBR_API ObrSetSymmKeyParam(OBR_HANDLE hKey, const void* pvParam,
                                                OBR_U32 u4ParamLen,
                                                OBR_U32 u4ParamType);                  // slot 31
OBR_EXTERN_C OBR_U32 OBR_API ObrGetSymmKeyParam(OBR_HANDLE hKey, void* pvParam,
                                                OBR_U32* pu4ParamLen,
                                                OBR_U32 u4ParamType);                  // slot 32
OBR_EXTERN_C OBR_U32 OBR_API ObrImportSymmKey(OBR_HANDLE hHandle,
                                              const SymmKeyBlock* pblkSymmKey,
                                              OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType,
                                              OBR_HANDLE* phKey);                      // slot 33
OBR_EXTERN_C OBR_U32 OBR_API ObrExportSymmKey(OBR_HANDLE hHandle, OBR_U32 u4AlgID,
                                              const void* pvWrapKey, void* pvKeyBlob,
                                              OBR_U32 u4EnvType,
                                              OBR_U32* pu4KeyBlobLen);                 // slot 34
OBR_EXTERN_C OBR_U32 OBR_API ObrCloseHandle(OBR_HANDLE hHandle);                       // slot 43

namespace obr {

constexpr u32 kSoftKeySlots = OBR_SOFTKEY_SLOTS;          // 16
constexpr u32 kSoftKeyBase = OBR_SOFTKEY_HANDLE_BASE;     // 0xFF000000
constexpr u32 kSoftKeyMaxBytes = 24;
constexpr u32 kSoftKeyIvBytes = 8;

// Results of CreateSoftKey besides 0.
constexpr u32 kSoftKeyBadAlgorithm = 1;  // not 1, 2 or 4
constexpr u32 kSoftKeyTableFull = 2;     // all 16 slots in use

// One software key. The key and IV are wiped when the slot is freed.
struct SoftKeySlot {
  u32 inUse;     // 1 while the slot holds a key
  u32 algorithm; // SYMM_ALG_3DES_2KEY, SYMM_ALG_DES or SYMM_ALG_3DES_3KEY
  u8 key[kSoftKeyMaxBytes];  // K1, K2, K3; only 8 or 16 bytes for DES and two-key
  u8 iv[kSoftKeyIvBytes];    // CBC start, zero after import; every call starts from it
  u32 padding;   // OBR_PAD_PKCS5 (1) = PKCS #5, any other value none; 0 after import
  u32 chaining;  // OBR_CHAIN_ECB (0) = ECB, any other value CBC; 0 after import
};

// Key bytes of an algorithm: 16, 8, 24; 0 for any other.
u32 SoftKeyLength(u32 algorithm);
// Takes the lowest free slot, clears it and fills it with the algorithm and its key bytes (read
// from `key`, SoftKeyLength bytes). 0 and the handle, kSoftKeyBadAlgorithm or kSoftKeyTableFull.
u32 CreateSoftKey(u32 algorithm, const u8* key, u32* handle);
// True for 0xFF000000 + 0..15 while that slot is in use.
bool IsSoftKeyHandle(u32 handle);
// Frees the slot and wipes its contents: 0, or 0xC0450004 when IsSoftKeyHandle is false.
u32 FreeSoftKey(u32 handle);
// A copy of the slot (to be wiped by the caller): true, or false when the handle is not a used
// software key.
bool ReadSoftKey(u32 handle, SoftKeySlot* copy);

}  // namespace obr
