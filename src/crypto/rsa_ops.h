// The RSA computations behind the aux table's arithmetic slots, on big-endian byte strings, with
// the slots' limits and failure rules. Results: 0 or RC_RSA_FAILED (the output is then untouched).
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr {
u32 RsaPublicRaw(u8* out, const u8* in, const u8* exp, u32 expLen, const u8* mod, u32 modLen);
u32 RsaPrivateCrtRaw(u8* out, const u8* in, const u8* p, const u8* q, const u8* dP, const u8* dQ,
                     const u8* qInv, u32 modLen);
}  // namespace obr
