// Software keys: single DES and two- and three-key triple DES in ECB or CBC on the library's own
// DES engine, with PKCS #5 padding when the key's slot asks for it. Triple DES is E(K1), D(K2),
// E(K3) with K1 applied first (two-key: K3 = K1), the usual order; the engine's own three-key
// mode applies its third key first, so the key is handed to it in reverse.
#include <cstring>

#include "base/secret.h"
#include "crypto/des_engine.h"
#include "key/crypt_api.h"
#include "key/symm_api.h"
#include "obrion/obr_result.h"

namespace obr {

namespace {

constexpr u32 kBlock = 8;

// The engine's mode byte and key layout for a slot's algorithm.
void Prepare(DesCipher* cipher, const SoftKeySlot& slot, bool encrypt) {
  const u8 dir = encrypt ? 0x00 : 0x01;
  switch (slot.algorithm) {
    case SYMM_ALG_3DES_2KEY:
      DesPrepare(cipher, slot.key, static_cast<u8>(0x04 | dir));
      break;
    case SYMM_ALG_3DES_3KEY: {
      Wiped<u8[kSoftKeyMaxBytes]> reversed;
      std::memcpy(reversed.value, slot.key + 16, 8);
      std::memcpy(reversed.value + 8, slot.key + 8, 8);
      std::memcpy(reversed.value + 16, slot.key, 8);
      DesPrepare(cipher, reversed.value, static_cast<u8>(0x08 | dir));
      break;
    }
    default:
      DesPrepare(cipher, slot.key, dir);
      break;
  }
}

void RunCbc(const DesCipher& cipher, const u8 iv[kBlock], u8* data, u32 length, bool encrypt) {
  u8 chain[kBlock];
  std::memcpy(chain, iv, kBlock);
  for (u32 at = 0; at < length; at += kBlock) {
    u8* block = data + at;
    if (encrypt) {
      for (u32 i = 0; i < kBlock; ++i) block[i] ^= chain[i];
      DesRun(cipher, block, block);
      std::memcpy(chain, block, kBlock);
    } else {
      u8 saved[kBlock];
      std::memcpy(saved, block, kBlock);
      DesRun(cipher, block, block);
      for (u32 i = 0; i < kBlock; ++i) block[i] ^= chain[i];
      std::memcpy(chain, saved, kBlock);
    }
  }
}

}  // namespace

u32 SoftSymmCrypt(u32 handle, const u8* input, u32 length, u8* output, u32* outputLen,
                  bool encrypt) {
  Wiped<SoftKeySlot> slot;
  if (!ReadSoftKey(handle, &slot.value)) return RC_INVALID_HANDLE;
  const bool padded = slot.value.padding == OBR_PAD_PKCS5;
  const bool cbc = slot.value.chaining != OBR_CHAIN_ECB;
  // Whole blocks only, except for the plaintext that padding completes.
  if ((!encrypt || !padded) && length % kBlock != 0) return RC_BAD_DATA_LENGTH;
  const u32 pad = encrypt && padded ? kBlock - length % kBlock : 0;
  if (length > 0xFFFFFFFFu - kBlock) return RC_BAD_DATA_LENGTH;
  // The work is done on the library's own copy: plaintext on one side or the other.
  SecretBytes work(length + pad);
  if (length) std::memcpy(work.data(), input, length);
  for (u32 i = 0; i < pad; ++i) work[length + i] = static_cast<u8>(pad);
  const u32 total = length + pad;

  Wiped<DesCipher> cipher;
  Prepare(&cipher.value, slot.value, encrypt);
  if (cbc) {
    RunCbc(cipher.value, slot.value.iv, work.data(), total, encrypt);
  } else {
    DesRunEcb(cipher.value, work.data(), work.data(), total / kBlock);
  }

  u32 result = total;
  if (!encrypt && padded) {
    const u32 p = total ? work[total - 1] : 0;
    if (p < 1 || p > kBlock || p > total) return RC_BAD_DATA;
    for (u32 i = total - p; i < total; ++i) {
      if (work[i] != p) return RC_BAD_DATA;
    }
    result = total - p;
  }
  if (*outputLen < result) {
    *outputLen = result;
    return RC_BUFFER_TOO_SMALL;
  }
  if (result) std::memcpy(output, work.data(), result);
  *outputLen = result;
  return 0;
}

}  // namespace obr
