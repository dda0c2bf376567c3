// ECB and CBC chaining and the three paddings over a caller's key object. The chaining value in
// the key object carries CBC across calls, so a long message may be processed in pieces of whole
// blocks with the final flag on the last piece only; a final call clears it.
#include <cstdint>
#include <cstring>

#include "crypto/aux_ops.h"
#include "crypto/des_engine.h"
#include "base/secret.h"

namespace obr {
namespace {

bool ValidAlgorithm(u8 alg) {
  return alg == OBR_AUX_DES_SINGLE || alg == OBR_AUX_DES_TDES2 || alg == OBR_AUX_DES_TDES3;
}

inline void Xor8(u8* dst, const u8* a, const u8* b) {
  for (int i = 0; i < 8; ++i) dst[i] = a[i] ^ b[i];
}

}  // namespace
}  // namespace obr

using namespace obr;

extern "C" OBR_U32 OBR_API ObrAuxDesEncrypt(SymKeyObject* pKey, const OBR_BYTE* pu1In,
                                            OBR_U32 u4InLen, OBR_BYTE* pu1Out,
                                            OBR_U32* pu4OutLen, OBR_U32 u4Final) {
  if (!pKey || !ValidAlgorithm(pKey->m_u1AlgId)) return OBR_AUX_DES_BAD_KEY;
  if (!pu4OutLen || (!pu1In && u4InLen)) return RC_BAD_ARGUMENT;
  const u32 whole = u4InLen / 8, rest = u4InLen % 8;
  *pu4OutLen = whole * 8;
  if (rest && !u4Final) return OBR_AUX_DES_BAD_LENGTH;
  const u8 padding = pKey->m_u1Padding;
  if (padding == OBR_AUX_PAD_NONE && rest) return RC_BAD_DATA_LENGTH;
  // Whether a padding block is added (the last block, below).
  const bool padBlock =
      padding == OBR_AUX_PAD_PKCS5 || (padding != OBR_AUX_PAD_NONE && rest != 0);
  // The length reported must fit its 32 bits: within 8 bytes of 4 GiB it would wrap to almost
  // nothing, and a host that allocates what it is told would be overrun. The length query counts
  // a padding block whatever the padding, so it is refused wherever the bound would wrap.
  if ((padBlock || !pu1Out) && u64(whole) * 8 + 8 > UINT32_MAX) return RC_BAD_DATA_LENGTH;
  // The caller learns an upper bound whatever the padding.
  if (!pu1Out) {
    *pu4OutLen += 8;
    return RC_OK;
  }

  const bool cbc = pKey->m_u1ChainMode == OBR_AUX_CHAIN_CBC;
  Wiped<DesCipher> schedule;  // the key schedule, wiped on every way out
  const DesCipher& cipher = schedule.value;
  DesPrepare(&schedule.value, pKey->m_pu1Key, pKey->m_u1AlgId);
  u8* iv = pKey->m_pu1Iv;
  if (!cbc) {
    DesRunEcb(cipher, pu1Out, pu1In, whole);
  } else {
    for (u32 b = 0; b < whole; ++b) {
      u8* out = pu1Out + 8 * b;
      Xor8(out, pu1In + 8 * b, iv);
      DesRun(cipher, out, out);
      std::memcpy(iv, out, 8);
    }
  }

  // The last block. PKCS #5 pads on every call, final or not (callers in this library always
  // pass the final flag); the 0x80 method pads only a partial block; no padding adds nothing.
  Wiped<u8[8]> lastBlock;  // a plaintext block
  u8* last = lastBlock.value;
  if (padBlock) {
    if (rest) std::memcpy(last, pu1In + 8 * whole, rest);
    if (padding == OBR_AUX_PAD_PKCS5) {
      std::memset(last + rest, int(8 - rest), 8 - rest);
    } else {
      last[rest] = 0x80;
      std::memset(last + rest + 1, 0, 7 - rest);
    }
    u8* out = pu1Out + 8 * whole;
    if (cbc) Xor8(last, last, iv);
    DesRun(cipher, out, last);
    if (cbc) std::memcpy(iv, out, 8);
    *pu4OutLen += 8;
  }
  if (u4Final) std::memset(pKey->m_pu1Iv, 0, sizeof pKey->m_pu1Iv);
  return RC_OK;
}

extern "C" OBR_U32 OBR_API ObrAuxDesDecrypt(SymKeyObject* pKey, const OBR_BYTE* pu1In,
                                            OBR_U32 u4InLen, OBR_BYTE* pu1Out,
                                            OBR_U32* pu4OutLen, OBR_U32 u4Final) {
  // A null key object is refused here as in the encryption.
  if (!pKey || !ValidAlgorithm(pKey->m_u1AlgId)) return OBR_AUX_DES_BAD_KEY;
  if (u4InLen % 8) return OBR_AUX_DES_BAD_LENGTH;
  if (!pu4OutLen || (!pu1In && u4InLen)) return RC_BAD_ARGUMENT;
  *pu4OutLen = u4InLen;
  if (!pu1Out) return RC_OK;

  const bool cbc = pKey->m_u1ChainMode == OBR_AUX_CHAIN_CBC;
  const bool pkcs5 = pKey->m_u1Padding == OBR_AUX_PAD_PKCS5;
  const u32 blocks = u4InLen / 8;
  Wiped<DesCipher> schedule;
  const DesCipher& cipher = schedule.value;
  DesPrepare(&schedule.value, pKey->m_pu1Key, u8(pKey->m_u1AlgId | 1));

  // The padding of a final PKCS #5 call is checked before anything is written, so a rejected
  // message leaves the output and the chaining value as they were. Every pad byte must hold the
  // pad length: a wrong key or damaged data still passes when its last block happens to end in
  // valid padding (about 1 in 256), so this is no integrity check.
  u8 pad = 0;
  bool padOk = false;
  if (u4Final && pkcs5) {
    Wiped<u8[8]> lastBlock;
    u8* last = lastBlock.value;
    if (blocks) {
      DesRun(cipher, last, pu1In + 8 * (blocks - 1));
      if (cbc) Xor8(last, last, blocks > 1 ? pu1In + 8 * (blocks - 2) : pKey->m_pu1Iv);
      pad = last[7];
      padOk = pad >= 1 && pad <= 8;
      for (int i = 8 - pad; padOk && i < 7; ++i) padOk = last[i] == pad;
    }
    if (!padOk) return RC_BAD_DATA;
  }

  u8* iv = pKey->m_pu1Iv;
  if (!cbc) {
    DesRunEcb(cipher, pu1Out, pu1In, blocks);
  } else {
    DesRunCbcDecrypt(cipher, pu1Out, pu1In, blocks, iv);
  }
  if (u4Final) {
    *pu4OutLen -= pad;  // 0 unless PKCS #5; the 0x80 padding is left for the caller
    std::memset(pKey->m_pu1Iv, 0, sizeof pKey->m_pu1Iv);
  }
  return RC_OK;
}
