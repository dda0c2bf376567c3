// The digest handles of the aux table: an algorithm word and a pointer to the algorithm's
// context, allocated by the init operation and freed by the final one.
#include <cstring>

#include "crypto/aux_ops.h"
#include "base/byte_order.h"
#include "crypto/digest_context.h"
#include "crypto/sha1.h"
#include "base/tagged_alloc.h"

struct ObrAuxHash {
  obr::u32 m_u4AlgId;  // OBR_AUX_HASH_MD5 or OBR_AUX_HASH_SHA1
  void* m_pvContext;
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

// A context that cannot be allocated fails the call: a handle whose operations silently do
// nothing would later hand back a digest that was never computed.
extern "C" OBR_U32 OBR_API ObrAuxHashInit(ObrAuxHash** ppHash, OBR_U32 u4AlgId) {
  if (!ppHash) return RC_INVALID_HANDLE;
  const u32 alg = u4AlgId & 0xFF;
  void* ctx = nullptr;
  if (alg == OBR_AUX_HASH_MD5)
    ctx = Md5Create();
  else if (alg == OBR_AUX_HASH_SHA1)
    ctx = Sha1Create();
  else
    return RC_NOT_SUPPORTED;
  if (!ctx) return RC_NO_MEMORY;
  auto* h = static_cast<ObrAuxHash*>(TaggedAlloc(sizeof(ObrAuxHash), kTag, __LINE__));
  if (!h) {
    if (alg == OBR_AUX_HASH_MD5)
      Md5Free(static_cast<Md5Context*>(ctx));
    else
      Sha1Free(static_cast<Sha1Context*>(ctx));
    return RC_NO_MEMORY;
  }
  h->m_u4AlgId = alg;
  h->m_pvContext = ctx;
  *ppHash = h;
  return RC_OK;
}

extern "C" OBR_U32 OBR_API ObrAuxHashSetState(ObrAuxHash* pHash, const OBR_BYTE* pu1State) {
  if (!pHash || !pu1State) return RC_INVALID_HANDLE;
  if (!Known(pHash)) return RC_NOT_SUPPORTED;
  // Both algorithms take their words least significant byte first here, although SHA-1's
  // get-state writes them most significant byte first.
  if (pHash->m_u4AlgId == OBR_AUX_HASH_SHA1) {
    auto* c = static_cast<Sha1Context*>(pHash->m_pvContext);
    for (int i = 0; i < 5; ++i) c->m_pu4H[i] = LoadLe32(pu1State + 4 * i);
  } else {
    auto* c = static_cast<Md5Context*>(pHash->m_pvContext);
    for (int i = 0; i < 4; ++i) c->m_pu4State[i] = LoadLe32(pu1State + 4 * i);
  }
  return RC_OK;
}

extern "C" OBR_U32 OBR_API ObrAuxHashUpdate(ObrAuxHash* pHash, const OBR_BYTE* pu1Data,
                                            OBR_U32 u4DataLen) {
  if (!pHash || !pu1Data) return RC_INVALID_HANDLE;
  if (!Known(pHash)) return RC_NOT_SUPPORTED;
  if (pHash->m_u4AlgId == OBR_AUX_HASH_SHA1)
    Sha1Update(static_cast<Sha1Context*>(pHash->m_pvContext), pu1Data, u4DataLen);
  else
    Md5Update(static_cast<Md5Context*>(pHash->m_pvContext), pu1Data, u4DataLen);
  return RC_OK;
}

extern "C" OBR_U32 OBR_API ObrAuxHashGetState(ObrAuxHash* pHash, OBR_BYTE* pu1State,
                                              OBR_U32* pu4StateLen) {
  if (!pHash || !pu1State || !pu4StateLen) return RC_INVALID_HANDLE;
  if (!Known(pHash)) return RC_NOT_SUPPORTED;
  if (pHash->m_u4AlgId == OBR_AUX_HASH_SHA1) {
    const auto* c = static_cast<const Sha1Context*>(pHash->m_pvContext);
    for (int i = 0; i < 5; ++i) {
      const u32 w = c->m_pu4H[i];
      pu1State[4 * i] = u8(w >> 24);
      pu1State[4 * i + 1] = u8(w >> 16);
      pu1State[4 * i + 2] = u8(w >> 8);
      pu1State[4 * i + 3] = u8(w);
    }
    *pu4StateLen = OBR_AUX_SHA1_LEN;
  } else {
    const auto* c = static_cast<const Md5Context*>(pHash->m_pvContext);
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
    auto* c = static_cast<Sha1Context*>(pHash->m_pvContext);
    Sha1Finish(c, pu1Digest);
    Sha1Free(c);
  } else {
    auto* c = static_cast<Md5Context*>(pHash->m_pvContext);
    Md5Finish(c, pu1Digest);
    Md5Free(c);
  }
  std::memset(pHash, 0, sizeof *pHash);
  TaggedFree(pHash, kTag, __LINE__);
  return RC_OK;
}
