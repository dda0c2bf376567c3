// The key-generation seam: the one place where RSA key pairs come from the platform's own
// cryptography (OpenSSL 3 on Linux, CNG on Windows). Everything around it (the self-test, the
// blob and the DER forms) is the library's own and the same on both platforms.
#pragma once
#include "base/types.h"

namespace obr {

// A generated key as minimal big-endian numbers (no leading zero bytes).
struct RsaKeyParts {
  struct Number {
    u8 bytes[256];
    u32 len;
  };
  Number n, e, d, p, q, dP, dQ, qInv;
};

// Generates a key of `bits` bits (1024 or 2048) with public exponent 65537. False when the
// platform cannot generate one; `out` is then unspecified and must still be wiped by the caller.
bool GenerateRsaKeyParts(u32 bits, RsaKeyParts* out);

}  // namespace obr
