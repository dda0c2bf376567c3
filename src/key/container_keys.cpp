// The key-pair and certificate operations of the main table: generating and importing pairs,
// key handles, deleting pairs and certificates, storing and reading certificates and reading a
// public key in the library's form. The callers' selectors become the driver's sign flag
// (signature pair 1, exchange pair 0) and private flag here; everything else is the driver's.
#include <cstring>

#include "core/api_call.h"
#include "core/driver.h"
#include "key/container_api.h"
#include "obrion/obr_result.h"

using namespace obr;

namespace {

constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty
// The blob of a key-pair import opens with one word that is not the driver's.
constexpr u32 kImportHeadBytes = 4;

// The driver's generation size code of an algorithm identifier; false for any other value.
bool GenSizeCode(u32 algId, u32* code) {
  switch (algId) {
    case ASYM_ALG_RSA1024: *code = DRV_GEN_RSA1024; return true;
    case ASYM_ALG_RSA2048: *code = DRV_GEN_RSA2048; return true;
    case ASYM_ALG_ECC: *code = DRV_GEN_ECC256; return true;
    default: return false;
  }
}

u32 KeyHandle(u32 hContainer, u32 sign, u32 priv, u32* out) {
  DrvGetKeyHandle get = Drv().GetKeyHandle;
  return get ? get(hContainer, sign, priv, out) : kNoSlot;
}

u32 ContainerInfo(u32 hContainer, DrvContainerInfo* info) {
  std::memset(info, 0, sizeof *info);
  DrvGetContainerInfo get = Drv().GetContainerInfo;
  return get ? get(hContainer, info) : kNoSlot;
}

u32 DeleteObject(u32 hContainer, u32 sign, u32 object) {
  DrvDeleteContainerObject remove = Drv().DeleteContainerObject;
  return remove ? remove(hContainer, sign, object) : kNoSlot;
}

bool IsCertSelector(u32 v) { return v == OBR_CERT_EXCHANGE || v == OBR_CERT_SIGN; }

}  // namespace

OBR_EXTERN_C OBR_U32 OBR_API ObrAsymGenKey(OBR_HANDLE hContainer, OBR_HANDLE* phPubKey,
                                           OBR_HANDLE* phPriKey, OBR_U32 u4AlgID,
                                           OBR_U32 u4GenFlag) {
  ApiCall call("ObrAsymGenKey");
  call.value("hContainer", hContainer);
  call.value("u4AlgID", u4AlgID);
  call.value("u4GenFlag", u4GenFlag);
  u32 size = 0;
  if (!GenSizeCode(u4AlgID, &size) || u4GenFlag < 1 || u4GenFlag > 3) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  // 3 is taken as the exchange pair, as 1 is.
  const u32 sign = u4GenFlag == OBR_GEN_SIGN ? 1 : 0;
  const u32 param = (sign ? DRV_GEN_USAGE_SIGN : DRV_GEN_USAGE_EXCHANGE) | size;
  DrvGenKeyPair generate = Drv().GenKeyPair;
  if (u32 rc = generate ? generate(hContainer, param, 0) : kNoSlot) return call.fail(rc, __LINE__);
  if (phPubKey != nullptr) {
    u32 h = 0;
    if (u32 rc = KeyHandle(hContainer, sign, 0, &h)) return call.fail(rc, __LINE__);
    *phPubKey = h;
  }
  if (phPriKey != nullptr) {
    u32 h = 0;
    if (u32 rc = KeyHandle(hContainer, sign, 1, &h)) return call.fail(rc, __LINE__);
    *phPriKey = h;
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetAsymKeyHandle(OBR_HANDLE hContainer, OBR_U32 u4KeyType,
                                                 OBR_HANDLE* phKey) {
  ApiCall call("ObrGetAsymKeyHandle");
  call.value("hContainer", hContainer);
  call.value("u4KeyType", u4KeyType);
  if (phKey == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  DrvContainerInfo info;
  if (u32 rc = ContainerInfo(hContainer, &info)) return call.fail(rc, __LINE__);
  // An empty container holds no key of any type: that comes before the type is looked at.
  if (info.m_u4Type == DRV_CONTAINER_EMPTY) return call.fail(RC_KEY_NOT_FOUND, __LINE__);
  u32 sign = 0, bits = 0;
  switch (u4KeyType) {
    case OBR_KEY_SIGN_PRIVATE:
    case OBR_KEY_SIGN_PUBLIC: sign = 1; bits = info.m_u4SignKeyBits; break;
    case OBR_KEY_EXCH_PRIVATE:
    case OBR_KEY_EXCH_PUBLIC: sign = 0; bits = info.m_u4ExchKeyBits; break;
    default: return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  if (bits == 0) return call.fail(RC_KEY_NOT_FOUND, __LINE__);
  const u32 priv = (u4KeyType == OBR_KEY_SIGN_PRIVATE || u4KeyType == OBR_KEY_EXCH_PRIVATE) ? 1 : 0;
  u32 h = 0;
  if (u32 rc = KeyHandle(hContainer, sign, priv, &h)) return call.fail(rc, __LINE__);
  *phKey = h;
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteAsymKey(OBR_HANDLE hContainer, OBR_U32 u4KeyType) {
  ApiCall call("ObrDeleteAsymKey");
  call.value("hContainer", hContainer);
  call.value("u4KeyType", u4KeyType);
  if (u4KeyType == 0 || u4KeyType > 15) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  const u32 sign = (u4KeyType == OBR_KEY_SIGN_PRIVATE || u4KeyType == OBR_KEY_SIGN_PUBLIC) ? 1 : 0;
  DrvContainerInfo info;
  if (u32 rc = ContainerInfo(hContainer, &info)) return call.fail(rc, __LINE__);
  // A pair that is not there is already deleted.
  if ((sign ? info.m_u4SignKeyBits : info.m_u4ExchKeyBits) == 0) return call.done(0);
  if (u32 rc = DeleteObject(hContainer, sign, DRV_OBJECT_KEYPAIR)) {
    return call.fail(rc, __LINE__);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrImportAsymKey(OBR_HANDLE hContainer, const void* pvKeyBlob,
                                              OBR_U32 u4KeyBlobLen, OBR_U32 u4EnvType) {
  ApiCall call("ObrImportAsymKey");
  call.value("u4EnvType = ", u4EnvType);
  // The driver is given the blob behind its first word: a blob that ends there gives it nothing.
  if (pvKeyBlob == nullptr || u4KeyBlobLen <= kImportHeadBytes) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  u32 kind = 0;
  switch (u4EnvType) {
    case OBR_ASYM_IMPORT_RSA_EXCHANGE: kind = DRV_IMPORT_RSA_EXCHANGE; break;
    case OBR_ASYM_IMPORT_RSA_SIGN: kind = DRV_IMPORT_RSA_SIGN; break;
    case OBR_ASYM_IMPORT_ECC: kind = DRV_IMPORT_ECC; break;
    case OBR_ASYM_IMPORT_ENVELOPED: return call.done(1);  // not offered
    default: return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  DrvImportKeyPair import = Drv().ImportKeyPair;
  const u8* body = static_cast<const u8*>(pvKeyBlob) + kImportHeadBytes;
  if (u32 rc = import ? import(hContainer, kind, body) : kNoSlot) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrReadCert(OBR_HANDLE hContainer, void* pvCert,
                                         OBR_U32* pu4CertLen, OBR_U32 u4CertFlag) {
  ApiCall call("ObrReadCert");
  call.value("hContainer", hContainer);
  call.value("u4CertFlag", u4CertFlag);
  if (!IsCertSelector(u4CertFlag) || pu4CertLen == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  const u32 sign = u4CertFlag == OBR_CERT_SIGN ? 1 : 0;
  DrvExportCertificate read = Drv().ExportCertificate;
  if (u32 rc = read ? read(hContainer, sign, static_cast<u8*>(pvCert), pu4CertLen) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrWriteCert(OBR_HANDLE hContainer, const void* pvData,
                                          OBR_U32 u4DataLen, OBR_U32 u4CertFlag) {
  ApiCall call("ObrWriteCert");
  call.value("hContainer", hContainer);
  call.value("u4CertFlag", u4CertFlag);
  call.value("u4DataLen", u4DataLen);
  if (!IsCertSelector(u4CertFlag) || pvData == nullptr || u4DataLen == 0) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  TraceDump("pvData", pvData, u4DataLen);
  const u32 sign = u4CertFlag == OBR_CERT_SIGN ? 1 : 0;
  DrvImportCertificate write = Drv().ImportCertificate;
  if (u32 rc = write ? write(hContainer, sign, static_cast<const u8*>(pvData), u4DataLen)
                     : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteCert(OBR_HANDLE hContainer, OBR_U32 u4CertType) {
  ApiCall call("ObrDeleteCert");
  call.value("hContainer", hContainer);
  call.value("u4CertType", u4CertType);
  if (!IsCertSelector(u4CertType)) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  const u32 sign = u4CertType == OBR_CERT_SIGN ? 1 : 0;
  if (u32 rc = DeleteObject(hContainer, sign, DRV_OBJECT_CERT)) return call.fail(rc, __LINE__);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrReadPubKey(OBR_HANDLE hContainer, void* pvPubKey,
                                           OBR_U32* pu4PubKeyLen, OBR_U32 u4KeyFlag) {
  ApiCall call("ObrReadPubKey");
  call.value("hContainer", hContainer);
  call.value("u4KeyFlag", u4KeyFlag);
  if (pu4PubKeyLen == nullptr ||
      (u4KeyFlag != OBR_KEY_EXCH_PUBLIC && u4KeyFlag != OBR_KEY_SIGN_PUBLIC)) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  u8 blob[kDrvRsaPubKeyBytes];
  std::memset(blob, 0, sizeof blob);
  u32 length = sizeof blob;
  const u32 sign = u4KeyFlag == OBR_KEY_SIGN_PUBLIC ? 1 : 0;
  DrvExportPublicKey read = Drv().ExportPublicKey;
  if (u32 rc = read ? read(hContainer, sign, blob, &length) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  // A blob whose lengths do not fit its own fields is refused before anything is copied or
  // reported from it.
  u32 formLength = 0;
  if (u32 rc = CheckDrvPubKey(blob, length, &formLength)) return call.fail(rc, __LINE__);
  // The driver's length answers a query and bounds the buffer: it is never less than the form.
  if (pvPubKey == nullptr) {
    *pu4PubKeyLen = length;
    return call.done(0);
  }
  if (*pu4PubKeyLen < length) {
    *pu4PubKeyLen = length;
    return call.fail(RC_BUFFER_TOO_SMALL, __LINE__);
  }
  ConvertDrvPubKey(blob, length, static_cast<u8*>(pvPubKey));
  *pu4PubKeyLen = formLength;
  return call.done(0);
}
