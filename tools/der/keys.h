// Public and private keys of the two families the tokens hold: RSA (rsaEncryption) and SM2
// (id-ecPublicKey on the curve 1.2.156.10197.1.301). Public keys as SubjectPublicKeyInfo, both
// ways; private keys read from PKCS #8, RSAPrivateKey and SEC 1 ECPrivateKey, for key import.
// Private numbers are held in wiping containers from the moment they are copied out of the input.
#pragma once
#include <array>

#include "base/secret.h"
#include "der/der.h"

namespace obr::der {

// Why a shape could not be read.
enum class Error {
  kOk = 0,
  kMalformed,    // not DER, or not the shape asked for
  kUnsupported,  // well-formed, but an algorithm, curve, version or size this module does not take
  kEncrypted,    // an encrypted private key (decrypt it first)
};
const char* ErrorText(Error e);

enum class KeyType { kRsa, kSm2 };

constexpr std::size_t kSm2Bytes = 32;  // one coordinate, the private scalar, one signature half

struct RsaPublicKey {
  Bytes n, e;  // big-endian magnitudes, no leading zeros
};

struct Sm2PublicKey {
  std::array<u8, kSm2Bytes> x{}, y{};
};

struct PublicKey {
  KeyType type = KeyType::kRsa;
  RsaPublicKey rsa;  // when type is kRsa
  Sm2PublicKey sm2;  // when type is kSm2
};

// SubjectPublicKeyInfo of an RSA key (NULL parameters, as every tool writes them).
Bytes RsaSubjectPublicKeyInfo(const RsaPublicKey& key);
// SubjectPublicKeyInfo of an SM2 key: id-ecPublicKey with the SM2 curve, point 04||X||Y.
Bytes Sm2SubjectPublicKeyInfo(const Sm2PublicKey& key);
Bytes SubjectPublicKeyInfo(const PublicKey& key);
// Reads a SubjectPublicKeyInfo (exactly `der`, nothing after it). An EC key on another curve,
// a compressed point or another algorithm is kUnsupported.
Error ParseSubjectPublicKeyInfo(View der, PublicKey* key);
// The RSAPublicKey SEQUENCE {n, e} alone (what sits inside the BIT STRING).
Error ParseRsaPublicKey(View der, RsaPublicKey* key);
Bytes RsaPublicKeyDer(const RsaPublicKey& key);

// The SM2 curve as namedCurve ECParameters: its OBJECT IDENTIFIER element (PKCS #11 CKA_EC_PARAMS).
Bytes Sm2CurveParameters();
// The point 04||X||Y inside an OCTET STRING (PKCS #11 CKA_EC_POINT).
Bytes Sm2PointOctetString(const Sm2PublicKey& key);
// An uncompressed SM2 point, bare (04||X||Y, 65 bytes) or inside an OCTET STRING.
Error ParseSm2Point(View in, Sm2PublicKey* key);

struct RsaPrivateKey {
  // Big-endian magnitudes without leading zeros; p > q is not assumed.
  SecretBytes n, e, d, p, q, dp, dq, qinv;
  size_t Bits() const;  // the modulus size in bits
};

struct Sm2PrivateKey {
  SecretBytes d;            // the private scalar, exactly kSm2Bytes bytes
  Sm2PublicKey pub;         // valid when hasPublic
  bool hasPublic = false;   // SEC 1 leaves the public point optional
};

struct PrivateKey {
  KeyType type = KeyType::kRsa;
  RsaPrivateKey rsa;
  Sm2PrivateKey sm2;
};

// Reads a private key in any of the three forms, told apart by their shape: PKCS #8
// PrivateKeyInfo (RSA or SM2), RSAPrivateKey (two primes only) or ECPrivateKey (SM2 curve
// named, or unnamed inside PKCS #8). An EncryptedPrivateKeyInfo is kEncrypted.
Error ParsePrivateKey(View der, PrivateKey* key);
Error ParseRsaPrivateKey(View der, RsaPrivateKey* key);
// `curveKnown`: the curve was already named outside (PKCS #8), so the key may leave it out.
Error ParseEcPrivateKey(View der, Sm2PrivateKey* key, bool curveKnown = false);

}  // namespace obr::der
