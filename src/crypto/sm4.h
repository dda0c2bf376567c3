// SM4 (GB/T 32907) on one 16-byte block. The subkeys live on the caller's stack for the duration
// of one call, so concurrent calls never share cipher state.
#pragma once
#include "base/types.h"

namespace obr {
void Sm4EncryptBlock(const u8 key[16], const u8 in[16], u8 out[16]);
void Sm4DecryptBlock(const u8 key[16], const u8 in[16], u8 out[16]);
}  // namespace obr
