// The DES block primitive shared by the configuration file and the aux table.
#pragma once
#include "base/types.h"

namespace obr {
// Mode bits: 0x01 decrypt (clear: encrypt); 0x04 two-key triple DES (K1, K2); 0x08 three-key
// triple DES (K1, K2, K3); neither: single DES (K1). 0x04 wins over 0x08; 0x02 means nothing, so
// a key object's algorithm byte (2, 4, 8) is a valid encrypt mode and (3, 5, 9) decrypt.
// Three-key order is this system's own: K3 is applied first when encrypting.
// `key` holds 8, 16 or 24 bytes as the mode needs. out may equal in. Cannot fail.
void DesCryptBlock(u8* out, const u8* in, const u8* key, u8 mode);
}  // namespace obr
