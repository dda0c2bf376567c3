// The DES engine behind DesCryptBlock and the aux operations: key schedules prepared once per
// call, and single or triple DES over runs of whole blocks.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr {

// Sixteen round keys of one DES key, each as the two words the round function consumes.
struct DesSubkeys {
  u32 k[16][2];
};

// The schedules a mode needs (K1, K2 and, for three keys, K3) and how to compose them.
struct DesCipher {
  DesSubkeys sub[3];
  u8 mode;  // the DesCryptBlock mode byte
};

// Builds the sixteen subkeys from an 8-byte key; the parity bits are ignored.
void DesSchedule(DesSubkeys* out, const u8 key[8]);
// Prepares the schedules for a mode; `key` holds 8, 16 or 24 bytes as the mode needs.
void DesPrepare(DesCipher* c, const u8* key, u8 mode);
// One 8-byte block in the prepared mode; out may equal in.
void DesRun(const DesCipher& c, u8* out, const u8* in);
// ECB over `blocks` whole blocks; out may equal in.
void DesRunEcb(const DesCipher& c, u8* out, const u8* in, std::size_t blocks);
// CBC decryption over `blocks` whole blocks with the chaining value `iv`, which is left at the
// last ciphertext block; the prepared mode must decrypt. out may equal in.
void DesRunCbcDecrypt(const DesCipher& c, u8* out, const u8* in, std::size_t blocks, u8 iv[8]);
// Wipes the schedules.
void DesForget(DesCipher* c);

}  // namespace obr
