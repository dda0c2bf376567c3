// The small DER shapes around signatures and ciphertexts: the ECDSA/SM2 signature SEQUENCE
// {r, s}, PKCS #1 DigestInfo, and the SM2 ciphertext SEQUENCE {x, y, C3, C2}.
#pragma once
#include <array>

#include "der/der.h"
#include "der/keys.h"

namespace obr::der {

// Raw signature r||s, each half kSm2Bytes bytes, to SEQUENCE {r INTEGER, s INTEGER}.
Bytes EcSignatureToDer(const std::array<u8, 2 * kSm2Bytes>& rs);
// SEQUENCE {r, s} to r||s, each half left-padded to kSm2Bytes; kMalformed for anything else, a
// zero half or a half that needs more than kSm2Bytes bytes included.
Error EcSignatureFromDer(View der, std::array<u8, 2 * kSm2Bytes>* rs);

enum class DigestAlgorithm { kSha1, kSha256 };
std::size_t DigestSize(DigestAlgorithm alg);
// DigestInfo SEQUENCE {SEQUENCE {OID, NULL}, OCTET STRING digest}; empty when the digest is not
// the algorithm's size.
Bytes DigestInfo(DigestAlgorithm alg, View digest);
// Reads a DigestInfo of SHA-1 or SHA-256 (parameters NULL or absent); `digest` points into `der`.
Error ParseDigestInfo(View der, DigestAlgorithm* alg, View* digest);

// SM2 ciphertext: C1 = (x, y), C3 the SM3 hash, C2 the masked message (as long as the message).
struct Sm2Ciphertext {
  std::array<u8, kSm2Bytes> x{}, y{};
  std::array<u8, 32> hash{};
  Bytes cipher;
};
// SEQUENCE {x INTEGER, y INTEGER, C3 OCTET STRING(32), C2 OCTET STRING}. x and y are padded to
// kSm2Bytes when shorter (leading zeros dropped) and their sign byte stripped when 33 bytes long.
Error ParseSm2Ciphertext(View der, Sm2Ciphertext* out);
Bytes Sm2CiphertextToDer(const Sm2Ciphertext& in);

}  // namespace obr::der
