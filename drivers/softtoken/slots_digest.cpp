// Digest slots: SM3, SHA-1 and SHA-256, computed by libgcrypt in this process. An SM3 digest
// opened with a public key is the SM2 signer's: its Z value (with the signer identity, by
// default "1234567812345678") is fed first, and again after every digest given.
#include <gcrypt.h>

#include <cstring>

#include "asym.h"
#include "driver_state.h"
#include "key_access.h"
#include "slots.h"

namespace obr::softtoken {

DigestObj::~DigestObj() {
  if (md != nullptr) gcry_md_close(static_cast<gcry_md_hd_t>(md));
}

namespace {

constexpr char kDefaultSignerId[] = "1234567812345678";

int GcryAlgo(u32 alg) {
  switch (alg) {
    case DRV_HASH_SM3:
      return GCRY_MD_SM3;
    case DRV_HASH_SHA1:
      return GCRY_MD_SHA1;
    case DRV_HASH_SHA256:
      return GCRY_MD_SHA256;
    default:
      return 0;
  }
}

void Restart(DigestObj& d) {
  auto h = static_cast<gcry_md_hd_t>(d.md);
  gcry_md_reset(h);
  if (d.hasZ) gcry_md_write(h, d.z, sizeof d.z);
  d.streaming = false;
}

u32 LiveDigest(OBR_U32 hHash, std::shared_ptr<DigestObj>& d) {
  if (u32 rc = FindDigest(hHash, d)) return rc;
  return CheckPresent(*d->dev);
}

// Gives the digest under the size rules; a length query leaves the state as it is.
u32 Finish(DigestObj& d, OBR_BYTE* out, OBR_U32* outLen) {
  int algo = GcryAlgo(d.algId);
  std::size_t n = gcry_md_get_algo_dlen(algo);
  bool go = false;
  if (u32 rc = OutputRoom(out, outLen, n, go); rc != SAR_OK || !go) return rc;
  std::memcpy(out, gcry_md_read(static_cast<gcry_md_hd_t>(d.md), algo), n);
  *outLen = static_cast<u32>(n);
  Restart(d);
  return SAR_OK;
}

}  // namespace

OBR_U32 OBR_API DigestInit(OBR_U32 hDev, OBR_U32 u4AlgId, const DrvEccPubKeyBlob* pPubKey,
                           const OBR_BYTE* pu1Id, OBR_U32 u4IdLen, OBR_U32* phHash) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindOwnerDevice(hDev, dev)) return rc;
  if (phHash == nullptr || (pu1Id == nullptr && u4IdLen != 0)) return SAR_INVALIDPARAMERR;
  int algo = GcryAlgo(u4AlgId);
  if (algo == 0) return SAR_NOTSUPPORTYETERR;
  if (pPubKey != nullptr && u4AlgId != DRV_HASH_SM3) return SAR_INVALIDPARAMERR;
  if (u32 rc = CheckPresent(*dev)) return rc;
  auto d = std::make_shared<DigestObj>();
  d->dev = dev;
  d->algId = u4AlgId;
  if (pPubKey != nullptr) {
    DrvEccPubKeyBlob blob;
    std::memcpy(&blob, pPubKey, sizeof blob);
    if (blob.m_u4BitLen != 256) return SAR_INVALIDPARAMERR;
    const u8* id = pu1Id;
    std::size_t idLen = u4IdLen;
    if (id == nullptr || idLen == 0) {
      id = reinterpret_cast<const u8*>(kDefaultSignerId);
      idLen = sizeof kDefaultSignerId - 1;
    }
    if (!asym::Sm2Z(blob.m_u1XCoordinate + 32, blob.m_u1YCoordinate + 32, id, idLen, d->z)) {
      return SAR_INVALIDPARAMERR;
    }
    d->hasZ = true;
  }
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, algo, 0) != 0) return SAR_HASHERR;
  d->md = h;
  Restart(*d);
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (!st.IsOwner(hDev)) {
    return SAR_INVALIDHANDLEERR;
  }
  d->handle = st.NewHandle(DRV_HKIND_DIGEST);
  st.digests[d->handle] = d;
  *phHash = d->handle;
  return SAR_OK;
}

OBR_U32 OBR_API Digest(OBR_U32 hHash, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                       OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  std::shared_ptr<DigestObj> d;
  if (u32 rc = LiveDigest(hHash, d)) return rc;
  if ((pu1Input == nullptr && u4InputLen != 0) || pu4OutputLen == nullptr) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(d->mu);
  if (pu1Output == nullptr) {
    *pu4OutputLen = gcry_md_get_algo_dlen(GcryAlgo(d->algId));
    return SAR_OK;  // a length query consumes nothing
  }
  if (*pu4OutputLen < gcry_md_get_algo_dlen(GcryAlgo(d->algId))) {
    *pu4OutputLen = gcry_md_get_algo_dlen(GcryAlgo(d->algId));
    return SAR_BUFFER_TOO_SMALL;
  }
  if (u4InputLen > 0) gcry_md_write(static_cast<gcry_md_hd_t>(d->md), pu1Input, u4InputLen);
  return Finish(*d, pu1Output, pu4OutputLen);
}

OBR_U32 OBR_API DigestUpdate(OBR_U32 hHash, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen) {
  std::shared_ptr<DigestObj> d;
  if (u32 rc = LiveDigest(hHash, d)) return rc;
  if (pu1Input == nullptr && u4InputLen != 0) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(d->mu);
  if (u4InputLen > 0) gcry_md_write(static_cast<gcry_md_hd_t>(d->md), pu1Input, u4InputLen);
  d->streaming = true;
  return SAR_OK;
}

OBR_U32 OBR_API DigestFinal(OBR_U32 hHash, OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  std::shared_ptr<DigestObj> d;
  if (u32 rc = LiveDigest(hHash, d)) return rc;
  if (pu4OutputLen == nullptr) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(d->mu);
  return Finish(*d, pu1Output, pu4OutputLen);
}

}  // namespace obr::softtoken
