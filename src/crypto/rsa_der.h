// DER encodings of the PKCS #1 RSAPublicKey and RSAPrivateKey from minimal big-endian numbers.
#pragma once
#include <cstddef>

#include "crypto/rsa_keygen.h"

namespace obr {
// Each writes the encoding to `out` (which must hold kRsaDerMax bytes) and returns its length.
constexpr std::size_t kRsaDerMax = 1400;  // a 2048-bit private key needs at most about 1200
std::size_t EncodeRsaPublicKeyDer(const RsaKeyParts& k, u8* out);
std::size_t EncodeRsaPrivateKeyDer(const RsaKeyParts& k, u8* out);
}  // namespace obr
