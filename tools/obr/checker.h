// The outside checker of `obr demo`: a cryptographic library that is neither the token's nor the
// middleware's, so that what the token signed, what it decrypted and what it digested is judged
// by code that had no part in making it. On Linux it is OpenSSL 3 (posix/checker_openssl.cpp);
// the Windows build has no OpenSSL and uses libgcrypt (win32/checker_gcrypt.cpp). Every function
// answers true on success and otherwise false with `why` in words; a signature that does not
// verify is such a false, with words that say so.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "base/secret.h"
#include "base/types.h"

namespace obr::cli::checker {

constexpr std::size_t kSm2Bytes = 32;  // a coordinate, r or s, an SM3 digest

// An RSA public key: modulus and public exponent, big-endian, without leading zeros required.
struct RsaPublic {
  std::vector<u8> n, e;
};
// An SM2 public key: the point (x, y) on the SM2 curve.
struct Sm2Public {
  u8 x[kSm2Bytes] = {};
  u8 y[kSm2Bytes] = {};
};

// The checker's short name for the output ("OpenSSL", "libgcrypt"), and a sentence with its
// version that says how it is reached.
std::string Name();
std::string Describe();

// SM3 of the data.
bool Sm3(const u8* data, std::size_t length, u8 out[kSm2Bytes], std::string& why);

// Checks an SM2 signature r || s over the message itself: the checker computes the signer's
// digest SM3(Z || M) with the distinguishing identity `id` on its own.
bool VerifySm2(const Sm2Public& key, const std::string& id, const u8* message, std::size_t length,
               const u8 rs[2 * kSm2Bytes], std::string& why);

// Checks an RSA PKCS #1 v1.5 signature over the message with SHA-256.
bool VerifyRsaSha256(const RsaPublic& key, const u8* message, std::size_t length,
                     const u8* signature, std::size_t signatureLength, std::string& why);

// Encrypts to an SM2 public key. `cipher` gets the form the main table's ObrDecrypt takes:
// x1 and y1 of C1 (32 bytes each), C2 (as long as the plaintext), C3 (32 bytes).
bool EncryptSm2(const Sm2Public& key, const SecretBytes& plain, std::vector<u8>& cipher,
                std::string& why);

// Encrypts to an RSA public key with PKCS #1 v1.5 padding; `cipher` has the modulus' length.
bool EncryptRsa(const RsaPublic& key, const SecretBytes& plain, std::vector<u8>& cipher,
                std::string& why);

}  // namespace obr::cli::checker
