// Digests computed on this computer (libgcrypt): SM3, SHA-1 and SHA-256, for what obr hashes
// itself before it asks the token to sign (the digest of an RSA DigestInfo, SM2's Z and e) and
// for the outside checks of the demo. The same code on both platforms.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr::cli {

enum class DigestAlg { Sm3, Sha1, Sha256 };

constexpr std::size_t kMaxDigestLen = 32;
std::size_t DigestLength(DigestAlg alg);  // 32, 20 or 32
const char* DigestName(DigestAlg alg);    // "sm3", "sha1", "sha256"

// A digest fed in pieces. The context is wiped when it closes (libgcrypt wipes its own), since
// the data fed may be a secret.
class SoftDigest {
 public:
  explicit SoftDigest(DigestAlg alg);
  ~SoftDigest();
  SoftDigest(const SoftDigest&) = delete;
  SoftDigest& operator=(const SoftDigest&) = delete;

  // False when libgcrypt could not be set up or the digest not opened; nothing else then works.
  bool Ok() const { return handle_ != nullptr; }
  void Update(const void* data, std::size_t length);
  // Writes DigestLength(alg) bytes; the digest cannot be fed after that.
  bool Final(u8* out);

 private:
  DigestAlg alg_;
  void* handle_ = nullptr;  // gcry_md_hd_t, kept out of this header
};

// The digest of one buffer; false when libgcrypt is not available.
bool DigestOf(DigestAlg alg, const void* data, std::size_t length, u8* out);

}  // namespace obr::cli
