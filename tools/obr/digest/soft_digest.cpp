#include "soft_digest.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace obr::cli {
namespace {

bool GcryptReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    // Another part of the process (a driver loaded into it, on Linux the same shared libgcrypt)
    // may have set libgcrypt up already; its settings stand then.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ready = true;
      return;
    }
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    // No secure-memory pool: it would need privileges to lock its pages, and the digests need
    // none (what obr feeds them lives in its own wiping buffers).
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

int GcryAlg(DigestAlg alg) {
  switch (alg) {
    case DigestAlg::Sm3: return GCRY_MD_SM3;
    case DigestAlg::Sha1: return GCRY_MD_SHA1;
    case DigestAlg::Sha256: return GCRY_MD_SHA256;
  }
  return GCRY_MD_NONE;
}

}  // namespace

std::size_t DigestLength(DigestAlg alg) { return alg == DigestAlg::Sha1 ? 20 : 32; }

const char* DigestName(DigestAlg alg) {
  switch (alg) {
    case DigestAlg::Sm3: return "sm3";
    case DigestAlg::Sha1: return "sha1";
    case DigestAlg::Sha256: return "sha256";
  }
  return "?";
}

SoftDigest::SoftDigest(DigestAlg alg) : alg_(alg) {
  if (!GcryptReady()) return;
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GcryAlg(alg), 0) == 0) handle_ = h;
}

SoftDigest::~SoftDigest() {
  if (handle_ != nullptr) gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

void SoftDigest::Update(const void* data, std::size_t length) {
  if (handle_ != nullptr && length > 0) gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data, length);
}

bool SoftDigest::Final(u8* out) {
  if (handle_ == nullptr) return false;
  auto h = static_cast<gcry_md_hd_t>(handle_);
  const unsigned char* d = gcry_md_read(h, GcryAlg(alg_));
  if (d == nullptr) return false;
  std::memcpy(out, d, DigestLength(alg_));
  gcry_md_close(h);
  handle_ = nullptr;
  return true;
}

bool DigestOf(DigestAlg alg, const void* data, std::size_t length, u8* out) {
  SoftDigest d(alg);
  d.Update(data, length);
  return d.Final(out);
}

}  // namespace obr::cli
