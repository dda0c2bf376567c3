// The digest an SM2 signature is made over. The token signs a 32-byte digest e as it is given;
// the signer's identity enters through Z, computed here from the public key:
//   Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA),  e = SM3(Z || M)
// with ENTL the identity's length in bits (16 bits, big-endian), a, b, xG, yG the parameters of
// the curve sm2p256v1 and (xA, yA) the signer's public point, every number 32 bytes big-endian.
// This is what OpenSSL computes for `pkeyutl -rawin -digest sm3 -pkeyopt distid:ID`.
#pragma once
#include <cstddef>
#include <string_view>

#include "base/types.h"

namespace obr::cli {

constexpr std::size_t kSm2FieldLen = 32;
// The identity a signer has when none is agreed: the 16 bytes "1234567812345678".
constexpr std::string_view kSm2DefaultId = "1234567812345678";
// ENTL holds the identity's bit length in 16 bits.
constexpr std::size_t kSm2MaxIdLen = 0xFFFF / 8;

// Z of the public point (x, y) and the identity. False for an identity longer than
// kSm2MaxIdLen or when libgcrypt is not available.
bool Sm2SignerZ(const u8 x[kSm2FieldLen], const u8 y[kSm2FieldLen], std::string_view id,
                u8 z[kSm2FieldLen]);
// e = SM3(Z || message) for that signer.
bool Sm2MessageDigest(const u8 x[kSm2FieldLen], const u8 y[kSm2FieldLen], std::string_view id,
                      const u8* message, std::size_t length, u8 e[kSm2FieldLen]);

}  // namespace obr::cli
