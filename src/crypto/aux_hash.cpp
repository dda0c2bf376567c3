// The digest handles of the aux table: an algorithm word and the algorithm's context in one
// block, allocated by the init operation and freed by the final one. Updates and the final
// operation allocate nothing.
#include <cstring>

#include "crypto/aux_ops.h"
#include "base/byte_order.h"
#include "crypto/digest_context.h"
#include "crypto/sha1.h"
#include "base/secure_wipe.h"
#include "base/tagged_alloc.h"

struct ObrAuxHash {
  obr::u32 m_u4AlgId;  // OBR_AUX_HASH_MD5 or OBR_AUX_HASH_SHA1
  union {
    obr::Sha1Context m_sha1;
    obr::Md5Context m_md5;
  };
};

namespace obr {
namespace {

constexpr const char* kTag = "ObrionAPI";


bool Known(const ObrAuxHash* h) {
  return h->m_u4AlgId == OBR_AUX_HASH_MD5 || h->m_u4AlgId == OBR_AUX_HASH_SHA1;
}

}  // namespace
}  // namespace obr

using namespace obr;

// A handle that cannot be allocated fails the call: a handle whose operations silently do
// nothing would later hand back a digest that was never computed.
extern "C" OBR_U32 OBR_API ObrAuxHashInit(ObrAuxHash** ppHash, OBR_U32 u4AlgId) {
  if (!ppHash) return RC_INVALID_HANDLE;
  const u32 alg = u4AlgId & 0xFF;
  if (alg != OBR_AUX_HASH_MD5 && alg != OBR_AUX_HASH_SHA1) return RC_NOT_SUPPORTED;
  auto* h = static_cast<ObrAuxHash*>(TaggedAlloc(sizeof(ObrAuxHash), kTag, __LINE__));
  if (!h) return RC_NO_MEMORY;
  h->m_u4AlgId = alg;
  if (alg == OBR_AUX_HASH_MD5)
    Md5Init(&h->m_md5);
  else
    Sha1Init(&h->m_sha1);
  *ppHash = h;
  return RC_OK;
}

extern "C" OBR_U32 OBR_API ObrAuxHashSetState(ObrAuxHash* pHash, const OBR_BYTE* pu1State) {
  if (!pHash || !pu1State) return RC_INVALID_HANDLE;
  if (!Known(pHash)) return RC_NOT_SUPPORTED;
  // Both algorithms take their words least significant byte first here, although SHA-1's
  // get-state writes them most significant byte first.
  if (pHash->m_u4AlgId == OBR_AUX_HASH_SHA1) {
    auto* c = &pHash->m_sha1;
    for (int i = 0; i < 5; ++i) c->m_pu4H[i] = LoadLe32(pu1State + 4 * i);
  } else {
    auto* c = &pHash->m_md5;
    for (int i = 0; i < 4; ++i) c->m_pu4State[i] = LoadLe32(pu1State + 4 * i);
  }
  return RC_OK;
}

extern "C" OBR_U32 OBR_API ObrAuxHashUpdate(ObrAuxHash* pHash, const OBR_BYTE* pu1Data,
                                            OBR_U32 u4DataLen) {
  if (!pHash || !pu1Data) return RC_INVALID_HANDLE;
  if (!Known(pHash)) return RC_NOT_SUPPORTED;
  if (pHash->m_u4AlgId == OBR_AUX_HASH_SHA1)
    Sha1Update(&pHash->m_sha1, pu1Data, u4DataLen);
  else
    Md5Update(&pHash->m_md5, pu1Data, u4DataLen);
  return RC_OK;
}

extern "C" OBR_U32 OBR_API ObrAuxHashGetState(ObrAuxHash* pHash, OBR_BYTE* pu1State,
                                              OBR_U32* pu4StateLen) {
  if (!pHash || !pu1State || !pu4StateLen) return RC_INVALID_HANDLE;
  if (!Known(pHash)) return RC_NOT_SUPPORTED;
  if (pHash->m_u4AlgId == OBR_AUX_HASH_SHA1) {
    const auto* c = &pHash->m_sha1;
    for (int i = 0; i < 5; ++i) {
      const u32 w = c->m_pu4H[i];
      pu1State[4 * i] = u8(w >> 24);
      pu1State[4 * i + 1] = u8(w >> 16);
      pu1State[4 * i + 2] = u8(w >> 8);
      pu1State[4 * i + 3] = u8(w);
    }
    *pu4StateLen = OBR_AUX_SHA1_LEN;
  } else {
    const auto* c = &pHash->m_md5;
    for (int i = 0; i < 4; ++i) {
      const u32 w = c->m_pu4State[i];
      pu1State[4 * i] = u8(w);
      pu1State[4 * i + 1] = u8(w >> 8);
      pu1State[4 * i + 2] = u8(w >> 16);
      pu1State[4 * i + 3] = u8(w >> 24);
    }
    *pu4StateLen = OBR_AUX_MD5_LEN;
  }
  return RC_OK;
}

extern "C" OBR_U32 OBR_API ObrAuxHashFinal(ObrAuxHash* pHash, OBR_BYTE* pu1Digest) {
  if (!pHash || !pu1Digest) return RC_INVALID_HANDLE;
  if (!Known(pHash)) return RC_NOT_SUPPORTED;  // such a handle is not freed
  if (pHash->m_u4AlgId == OBR_AUX_HASH_SHA1) {
    auto* c = &pHash->m_sha1;
    Sha1FinishLast(c, pu1Digest);
  } else {
    auto* c = &pHash->m_md5;
    Md5FinishLast(c, pu1Digest);
  }
  WipeSecret(pHash, sizeof *pHash);
  TaggedFree(pHash, kTag, __LINE__);
  return RC_OK;
}
