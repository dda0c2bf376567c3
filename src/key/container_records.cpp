// The library's records built from the driver's: container attributes and public-key forms, and
// the closing of a container name list in the caller's buffer. Every length the driver gives is
// checked before a byte it names is read.
#include <cstddef>
#include <cstring>

#include "key/container_api.h"
#include "obrion/obr_result.h"

namespace obr {

namespace {

constexpr u32 kNameMax = sizeof(ContainerAttrRecord::m_szContainerName) - 1;  // 63

u32 RsaAlgWord(u32 bits) {
  if (bits == 1024) return ASYM_ALG_RSA1024;
  if (bits == 2048) return ASYM_ALG_RSA2048;
  return 0;
}

void PutWord(u8* at, u32 v) { std::memcpy(at, &v, sizeof v); }
u32 GetWord(const u8* at) {
  u32 v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

u32 ContainerAlgWord(u32 containerType, u32 bits) {
  if (containerType == DRV_CONTAINER_RSA) return RsaAlgWord(bits);
  if (containerType == DRV_CONTAINER_ECC) return ASYM_ALG_ECC;
  return 0;
}

void MakeContainerAttr(const DrvContainerInfo& info, ContainerAttrRecord* out) {
  std::memset(out, 0, sizeof *out);
  // The driver's field need not hold a NUL at all: read no further than the field, keep 63.
  std::size_t n = strnlen(info.m_szName, sizeof info.m_szName);
  if (n > kNameMax) n = kNameMax;
  std::memcpy(out->m_szContainerName, info.m_szName, n);
  out->m_u4SignCertStored = info.m_u4SignCertStored;
  out->m_u4ExchCertStored = info.m_u4ExchCertStored;
  out->m_u4SignAlgID = ContainerAlgWord(info.m_u4Type, info.m_u4SignKeyBits);
  out->m_u4ExchAlgID = ContainerAlgWord(info.m_u4Type, info.m_u4ExchKeyBits);
  out->m_u1HasSignKey = info.m_u4SignKeyBits != 0 ? 1 : 0;
  out->m_u1HasExchKey = info.m_u4ExchKeyBits != 0 ? 1 : 0;
}

u32 CheckDrvPubKey(const u8* blob, u32 length, u32* formLength) {
  if (length == kDrvRsaPubKeyBytes) {
    const u32 bits = GetWord(blob + offsetof(DrvRsaPubKeyBlob, m_u4BitLen));
    // Only these two fit the 256-byte modulus field and have an identifier of their own.
    if (RsaAlgWord(bits) == 0) return RC_BAD_DATA;
    *formLength = OBR_PUBKEY_RSA_LEN(bits);
    return 0;
  }
  // The coordinates are taken from the ends of their 64-byte fields: the answer must reach the
  // end of the second field, and no coordinate may be longer than its field.
  if (length < kDrvEccPubKeyBytes || length > kDrvRsaPubKeyBytes) return RC_BAD_DATA;
  const u32 bits = GetWord(blob + offsetof(DrvEccPubKeyBlob, m_u4BitLen));
  if (bits > kEccBitsMax) return RC_BAD_DATA;
  *formLength = OBR_PUBKEY_ECC_LEN(bits);
  return 0;
}

void ConvertDrvPubKey(const u8* blob, u32 length, u8* out) {
  if (length == kDrvRsaPubKeyBytes) {
    DrvRsaPubKeyBlob rsa;
    std::memcpy(&rsa, blob, sizeof rsa);
    const u32 n = rsa.m_u4BitLen / 8;
    PutWord(out, RsaAlgWord(rsa.m_u4BitLen));
    PutWord(out + 4, rsa.m_u4BitLen);
    std::memcpy(out + 8, rsa.m_u1PublicExponent, sizeof rsa.m_u1PublicExponent);
    std::memcpy(out + 12, rsa.m_u1Modulus + sizeof rsa.m_u1Modulus - n, n);
    return;
  }
  DrvEccPubKeyBlob ecc;
  std::memcpy(&ecc, blob, sizeof ecc);
  const u32 n = ecc.m_u4BitLen / 8;
  PutWord(out, ASYM_ALG_ECC);
  PutWord(out + 4, ecc.m_u4BitLen);
  std::memcpy(out + 8, ecc.m_u1XCoordinate + sizeof ecc.m_u1XCoordinate - n, n);
  std::memcpy(out + 8 + n, ecc.m_u1YCoordinate + sizeof ecc.m_u1YCoordinate - n, n);
}

bool CloseNameList(char* list, u32 limit, u32* length) {
  *length = 0;
  if (limit == 0) return false;
  u32 at = 0;
  u32 last = 0;  // start of the last whole name
  while (at < limit && list[at] != 0) {
    u32 end = at;
    while (end < limit && list[end] != 0) ++end;
    if (end == limit) {
      // A name cut by the limit is not a name: the list ends where it began.
      list[at] = 0;
      *length = at + 1;
      return false;
    }
    last = at;
    at = end + 1;
  }
  if (at < limit) {
    *length = at + 1;
    return true;
  }
  // The last name's NUL is the last byte: no room for the list's own end, so that name goes.
  list[last] = 0;
  *length = last + 1;
  return false;
}

}  // namespace obr
