// The software key table and the symmetric-key operations of the main table: import into the
// library or the token, key parameters, and the close of every handle the table gives out.
#include <cstring>
#include <mutex>

#include "base/secure_wipe.h"
#include "core/api_call.h"
#include "core/driver.h"
#include "key/hash_api.h"
#include "key/symm_api.h"
#include "obrion/obr_result.h"

using namespace obr;

namespace {

constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}
// Zero when the library is loaded; every access holds TableLock.
SoftKeySlot g_softKeys[kSoftKeySlots];

// The slot of a used software-key handle, or null. The caller holds TableLock.
SoftKeySlot* UsedSlot(u32 handle) {
  if ((handle & 0xFF000000u) != kSoftKeyBase) return nullptr;
  const u32 index = handle & 0x00FFFFFFu;
  if (index >= kSoftKeySlots || g_softKeys[index].inUse == 0) return nullptr;
  return &g_softKeys[index];
}

// Size of a software key's parameter: 8 for the IV, 4 for the others.
u32 ParamSize(u32 type) { return type == OBR_KEYPARAM_IV ? kSoftKeyIvBytes : 4; }

// Driver algorithm of a token cipher identifier, 0 for none.
u32 TokenAlgorithm(u32 algId) {
  switch (algId) {
    case SYMM_ALG_SSF33: return DRV_ALG_SSF33_PARAM;
    case SYMM_ALG_SM1: return DRV_ALG_SM1_PARAM;
    case SYMM_ALG_SM4: return DRV_ALG_SM4_PARAM;
    default: return 0;
  }
}

}  // namespace

namespace obr {

u32 SoftKeyLength(u32 algorithm) {
  switch (algorithm) {
    case SYMM_ALG_3DES_2KEY: return 16;
    case SYMM_ALG_DES: return 8;
    case SYMM_ALG_3DES_3KEY: return 24;
    default: return 0;
  }
}

u32 CreateSoftKey(u32 algorithm, const u8* key, u32* handle) {
  const u32 length = SoftKeyLength(algorithm);
  if (length == 0) return kSoftKeyBadAlgorithm;
  std::lock_guard<std::mutex> hold(TableLock());
  for (u32 i = 0; i < kSoftKeySlots; ++i) {
    SoftKeySlot& slot = g_softKeys[i];
    if (slot.inUse != 0) continue;
    WipeSecret(&slot, sizeof slot);
    slot.inUse = 1;
    slot.algorithm = algorithm;
    std::memcpy(slot.key, key, length);
    *handle = kSoftKeyBase + i;
    return 0;
  }
  return kSoftKeyTableFull;
}

bool IsSoftKeyHandle(u32 handle) {
  std::lock_guard<std::mutex> hold(TableLock());
  return UsedSlot(handle) != nullptr;
}

u32 FreeSoftKey(u32 handle) {
  std::lock_guard<std::mutex> hold(TableLock());
  SoftKeySlot* slot = UsedSlot(handle);
  if (slot == nullptr) return RC_INVALID_HANDLE;
  WipeSecret(slot, sizeof *slot);  // in-use word 0 with the rest
  return 0;
}

bool ReadSoftKey(u32 handle, SoftKeySlot* copy) {
  std::lock_guard<std::mutex> hold(TableLock());
  const SoftKeySlot* slot = UsedSlot(handle);
  if (slot == nullptr) return false;
  *copy = *slot;
  return true;
}

}  // namespace obr

OBR_EXTERN_C OBR_U32 OBR_API ObrGetSymmKey(OBR_ENTRY, OBR_ENTRY, OBR_ENTRY) {
  ApiCall call("ObrGetSymmKey");
  return call.done(1);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrImportSymmKey(OBR_HANDLE hHandle,
                                              const SymmKeyBlock* pblkSymmKey,
                                              OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType,
                                              OBR_HANDLE* phKey) {
  ApiCall call("ObrImportSymmKey");
  call.value("u4EnvType", u4EnvType);
  if (u4EnvType != 0 && u4EnvType != OBR_SYMM_IMPORT_PLAIN && u4EnvType != 0x80000000u &&
      u4EnvType != 0x80000001u) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  if (pblkSymmKey == nullptr || phKey == nullptr || u4KeyBlobLen == 0) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  // Only plain keys are imported; the enveloped forms are not offered.
  if (u4EnvType != OBR_SYMM_IMPORT_PLAIN) return call.fail(1, __LINE__);
  const u32 algId = pblkSymmKey->ulAlgId;
  call.value("ulAlgId", algId);
  const u8* key = pblkSymmKey->pu1Key;
  if (key == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  u32 handle = 0;
  if (algId & 0x7u) {
    if (u32 rc = CreateSoftKey(algId, key, &handle)) return call.fail(rc, __LINE__);
  } else {
    const u32 drvAlg = TokenAlgorithm(algId);
    if (drvAlg == 0) return call.fail(RC_NOT_SUPPORTED, __LINE__);
    DrvSetSymmKey set = Drv().SetSymmKey;
    if (u32 rc = set ? set(hHandle, key, drvAlg, &handle) : kNoSlot) {
      return call.fail(rc, __LINE__);
    }
  }
  *phKey = handle;
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrSetSymmKeyParam(OBR_HANDLE hKey, const void* pvParam,
                                                OBR_U32 u4ParamLen, OBR_U32 u4ParamType) {
  ApiCall call("ObrSetSymmKeyParam");
  call.value("hKey", hKey);
  call.value("u4ParamType", u4ParamType);
  call.value("u4ParamLen", u4ParamLen);
  if (pvParam == nullptr || u4ParamLen == 0 || u4ParamType < OBR_KEYPARAM_IV ||
      u4ParamType > OBR_KEYPARAM_PADDING) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  {
    std::lock_guard<std::mutex> hold(TableLock());
    if (SoftKeySlot* slot = UsedSlot(hKey)) {
      if (u4ParamLen != ParamSize(u4ParamType)) return call.fail(RC_BAD_ARGUMENT, __LINE__);
      switch (u4ParamType) {
        case OBR_KEYPARAM_IV: std::memcpy(slot->iv, pvParam, kSoftKeyIvBytes); break;
        case OBR_KEYPARAM_CHAINING: std::memcpy(&slot->chaining, pvParam, 4); break;
        default: std::memcpy(&slot->padding, pvParam, 4); break;
      }
      return call.done(0);
    }
  }
  DrvSetSymmKeyParam set = Drv().SetSymmKeyParam;
  const u32 rc = set ? set(hKey, u4ParamType, pvParam, u4ParamLen) : kNoSlot;
  if (rc) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetSymmKeyParam(OBR_HANDLE hKey, void* pvParam,
                                                OBR_U32* pu4ParamLen, OBR_U32 u4ParamType) {
  ApiCall call("ObrGetSymmKeyParam");
  call.value("hKey", hKey);
  call.value("u4ParamType", u4ParamType);
  if (u4ParamType > OBR_KEYPARAM_PADDING || pu4ParamLen == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  {
    std::lock_guard<std::mutex> hold(TableLock());
    if (const SoftKeySlot* slot = UsedSlot(hKey)) {
      const u32 size = ParamSize(u4ParamType);
      if (pvParam == nullptr) {
        *pu4ParamLen = size;
        return call.done(0);
      }
      if (*pu4ParamLen < size) {
        *pu4ParamLen = size;
        return call.fail(RC_BUFFER_TOO_SMALL, __LINE__);
      }
      switch (u4ParamType) {
        case OBR_KEYPARAM_ALG: std::memcpy(pvParam, &slot->algorithm, 4); break;
        case OBR_KEYPARAM_IV: std::memcpy(pvParam, slot->iv, kSoftKeyIvBytes); break;
        case OBR_KEYPARAM_CHAINING: std::memcpy(pvParam, &slot->chaining, 4); break;
        default: std::memcpy(pvParam, &slot->padding, 4); break;
      }
      *pu4ParamLen = size;
      return call.done(0);
    }
  }
  DrvGetSymmKeyParam get = Drv().GetSymmKeyParam;
  const u32 rc = get ? get(hKey, u4ParamType, pvParam, pu4ParamLen) : kNoSlot;
  if (rc) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrExportSymmKey(OBR_HANDLE hHandle, OBR_U32 u4AlgID,
                                              const void* pvWrapKey, void* pvKeyBlob,
                                              OBR_U32 u4EnvType, OBR_U32* pu4KeyBlobLen) {
  ApiCall call("ObrExportSymmKey");
  call.value("hHandle", hHandle);
  call.value("u4AlgID", u4AlgID);
  call.value("u4EnvType", u4EnvType);
  if (u4EnvType != 0 && u4EnvType != 1) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  if ((pvWrapKey == nullptr && pvKeyBlob == nullptr) || pu4KeyBlobLen == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  // Nothing is exported: the answer is the envelope type asked for.
  return call.done(u4EnvType);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrCloseHandle(OBR_HANDLE hHandle) {
  ApiCall call("ObrCloseHandle");
  call.value("hHandle", hHandle);
  const u32 kind = DRV_HANDLE_KIND(hHandle);
  u32 rc = 0;
  switch (kind) {
    case DRV_HKIND_DEVICE:
    case DRV_HKIND_APP:
      // Devices are disconnected by the monitor and applications are kept by the cache.
      break;
    case DRV_HKIND_CONTAINER: {
      DrvCloseContainer close = Drv().CloseContainer;
      rc = close ? close(hHandle) : kNoSlot;
      break;
    }
    case DRV_HKIND_LIBRARY:
      rc = FreeSoftKey(hHandle);
      break;
    default: {
      DrvCloseHandle close = Drv().CloseHandle;
      rc = close ? close(hHandle) : kNoSlot;
      // A digest's stream state goes with its handle, whether or not the driver still knew it.
      ForgetDigest(hHandle);
      break;
    }
  }
  if (rc) return call.fail(rc, __LINE__);
  return call.done(0);
}
