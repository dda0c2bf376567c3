// The asymmetric cryptography of the token, all from libgcrypt: RSA (1024 and 2048 bits,
// e = 65537 for generated keys) and SM2 on its 256-bit curve ("sm2p256v1"), with SM3 for the
// SM2 hashes. Private keys travel between these functions as libgcrypt's canonical
// S-expressions, only ever in wiping buffers; public keys as plain big-endian numbers.
#pragma once
#include <cstddef>

#include "bytes.h"

namespace obr::softtoken::asym {

constexpr std::size_t kSm2Len = 32;  // one coordinate, one scalar, r or s, the SM3 digest

// Results are SAR_ codes.
u32 GenerateRsa(u32 bits, Bytes& priv, Bytes& modulus, u32& exponent);
u32 GenerateSm2(Bytes& priv, u8 x[kSm2Len], u8 y[kSm2Len]);

// An RSA key from e, n and the primes (each big-endian without leading zeros or with them;
// n exactly bits / 8 bytes with its top bit set): checks p * q = n and derives the rest.
// SAR_INDATAERR for an inconsistent key.
u32 RsaFromParts(u32 bits, u32 exponent, const u8* n, std::size_t nLen, const u8* p,
                 std::size_t pLen, const u8* q, std::size_t qLen, Bytes& priv);
// An SM2 key from its scalar and its public point; SAR_INDATAERR unless d * G is that point.
u32 Sm2FromParts(const u8 d[kSm2Len], const u8 x[kSm2Len], const u8 y[kSm2Len], Bytes& priv);

// The raw RSA private operation on one k-byte block below n; out gets exactly k bytes.
u32 RsaPrivateRaw(const Bytes& priv, const u8* in, std::size_t k, u8* out);
// out = in^e mod n over k = nLen bytes; the input must be below n (SAR_INDATAERR).
u32 RsaPublicRaw(const u8* n, std::size_t nLen, u32 exponent, const u8* in, u8* out);

// SM2 signature of the digest e: r then s.
u32 Sm2Sign(const Bytes& priv, const u8 e[kSm2Len], u8 rs[2 * kSm2Len]);
// SAR_OK for a valid signature, SAR_FAIL otherwise (a point off the curve included).
u32 Sm2Verify(const u8 x[kSm2Len], const u8 y[kSm2Len], const u8 e[kSm2Len], const u8 r[kSm2Len],
              const u8 s[kSm2Len]);
// SM2 encryption to the point (x, y): out gets C1 (X, Y), C2 (len bytes), C3: len + 96 bytes.
u32 Sm2Encrypt(const u8 x[kSm2Len], const u8 y[kSm2Len], const u8* m, std::size_t len, u8* out);
// SM2 decryption of C1 (x1, y1), C3 and C2 (len bytes) into out (len bytes); SAR_INDATAERR when
// C1 is not a point of the curve or C3 does not match.
u32 Sm2Decrypt(const Bytes& priv, const u8 x1[kSm2Len], const u8 y1[kSm2Len],
               const u8 c3[kSm2Len], const u8* c2, std::size_t len, u8* out);
// The signer's Z value: SM3(ENTL || ID || a || b || xG || yG || xA || yA).
bool Sm2Z(const u8 x[kSm2Len], const u8 y[kSm2Len], const u8* id, std::size_t idLen,
          u8 z[kSm2Len]);

}  // namespace obr::softtoken::asym
