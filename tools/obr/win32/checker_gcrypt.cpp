// The outside checker of the Windows build, which has no OpenSSL: libgcrypt, linked into obr.exe
// on its own (the software token's copy is inside its DLL). The keys are built from the numbers
// the token exported; the signer's digest SM3(Z || M) is computed here from the curve's own
// parameters, apart from obr's computation of it.
#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "checker.h"

namespace obr::cli::checker {
namespace {

constexpr const char* kCurve = "sm2p256v1";

// Owners of libgcrypt's objects; Out gives the address a libgcrypt call fills.
template <class T, void (*Release)(T)>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T v) : v_(v) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (v_ != nullptr) Release(v_);
  }
  T get() const { return v_; }
  T* Out() { return &v_; }

 private:
  T v_ = nullptr;
};
using Sexp = Owned<gcry_sexp_t, gcry_sexp_release>;
using Mpi = Owned<gcry_mpi_t, gcry_mpi_release>;

// libgcrypt's own notes (on Windows it tells, at every gathering of randomness, that disk
// statistics would help) are no output of obr's; warnings and errors still go to the error stream.
void Log(void*, int level, const char* format, va_list args) {
  if (level == GCRY_LOG_INFO || level == GCRY_LOG_DEBUG) return;
  std::vfprintf(stderr, format, args);
}

bool Ready(std::string& why) {
  static const bool ready = [] {
    gcry_set_log_handler(Log, nullptr);
    // obr's own digests may have set libgcrypt up already; their settings stand then.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return true;
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    // No secure-memory pool: the checker holds nothing secret of its own, and a pool would need
    // privileges to lock its pages.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  if (!ready) why = "libgcrypt " GCRYPT_VERSION " or later is needed";
  return ready;
}

bool Failed(std::string& why, const std::string& what, gcry_error_t e = 0) {
  why = "libgcrypt: " + what;
  if (e != 0) why += std::string(" (") + gcry_strerror(e) + ")";
  return false;
}

// The number as exactly `length` big-endian bytes, zeros in front; false when it needs more.
bool Fixed(gcry_mpi_t m, u8* out, std::size_t length) {
  std::size_t need = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &need, m) != 0 || need > length) return false;
  std::memset(out, 0, length);
  return need == 0 || gcry_mpi_print(GCRYMPI_FMT_USG, out + (length - need), need, nullptr, m) == 0;
}

// A verification's answer: true, or false with words that tell a bad signature from a failure.
bool Verdict(gcry_error_t e, std::string& why) {
  if (e == 0) return true;
  if (gcry_err_code(e) == GPG_ERR_BAD_SIGNATURE) {
    why = "libgcrypt says the signature does not verify";
    return false;
  }
  return Failed(why, "the verification could not run", e);
}

bool Sm2Key(const Sm2Public& k, Sexp& key, std::string& why) {
  u8 q[1 + 2 * kSm2Bytes];
  q[0] = 0x04;
  std::memcpy(q + 1, k.x, kSm2Bytes);
  std::memcpy(q + 1 + kSm2Bytes, k.y, kSm2Bytes);
  if (const gcry_error_t e = gcry_sexp_build(key.Out(), nullptr, "(public-key (ecc (curve %s) (q %b)))",
                                             kCurve, static_cast<int>(sizeof q), q))
    return Failed(why, "the exported point is no SM2 public key", e);
  return true;
}

bool RsaKey(const RsaPublic& k, Sexp& key, std::string& why) {
  if (const gcry_error_t e = gcry_sexp_build(key.Out(), nullptr, "(public-key (rsa (n %b) (e %b)))",
                                             static_cast<int>(k.n.size()), k.n.data(),
                                             static_cast<int>(k.e.size()), k.e.data()))
    return Failed(why, "the exported modulus and exponent are no RSA key", e);
  return true;
}

// The bytes of the named element of a result expression.
const char* Element(gcry_sexp_t s, const char* name, std::size_t& length, Sexp& holder) {
  *holder.Out() = gcry_sexp_find_token(s, name, 0);
  return holder.get() == nullptr ? nullptr : gcry_sexp_nth_data(holder.get(), 1, &length);
}

// Encrypts the plaintext, put in the data expression `format`, to the key.
bool Encrypt(const Sexp& key, const char* format, const char* kind, const SecretBytes& plain,
             Sexp& enc, std::string& why) {
  Sexp data;
  if (const gcry_error_t err = gcry_sexp_build(data.Out(), nullptr, format,
                                               static_cast<int>(plain.size()), plain.data()))
    return Failed(why, "cannot hold the plaintext", err);
  if (const gcry_error_t err = gcry_pk_encrypt(enc.Out(), data.get(), key.get()))
    return Failed(why, std::string(kind) + " encryption failed", err);
  return true;
}

// The signer's digest e = SM3(Z || M), Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA).
bool SignerDigest(const Sm2Public& k, const std::string& id, const u8* message, std::size_t length,
                  u8 e[kSm2Bytes], std::string& why) {
  if (id.size() > 0x1FFF) return Failed(why, "the identity is too long for SM2");
  gcry_ctx_t curve = nullptr;
  if (const gcry_error_t err = gcry_mpi_ec_new(&curve, nullptr, kCurve))
    return Failed(why, "no SM2 curve", err);
  u8 z[kSm2Bytes];
  gcry_md_hd_t h = nullptr;
  bool ok = gcry_md_open(&h, GCRY_MD_SM3, 0) == 0;
  if (ok) {
    const std::size_t bits = id.size() * 8;
    const u8 entl[2] = {static_cast<u8>(bits >> 8), static_cast<u8>(bits)};
    gcry_md_write(h, entl, sizeof entl);
    gcry_md_write(h, id.data(), id.size());
    for (const char* name : {"a", "b", "g.x", "g.y"}) {
      Mpi v(gcry_mpi_ec_get_mpi(name, curve, 1));
      u8 field[kSm2Bytes];
      ok = ok && v.get() != nullptr && Fixed(v.get(), field, sizeof field);
      if (ok) gcry_md_write(h, field, sizeof field);
    }
    gcry_md_write(h, k.x, kSm2Bytes);
    gcry_md_write(h, k.y, kSm2Bytes);
    if (ok) std::memcpy(z, gcry_md_read(h, GCRY_MD_SM3), kSm2Bytes);
    gcry_md_reset(h);
    gcry_md_write(h, z, kSm2Bytes);
    gcry_md_write(h, message, length);
    if (ok) std::memcpy(e, gcry_md_read(h, GCRY_MD_SM3), kSm2Bytes);
    gcry_md_close(h);
  }
  gcry_ctx_release(curve);
  return ok || Failed(why, "cannot compute the signer's digest");
}

}  // namespace

std::string Name() { return "libgcrypt"; }
std::string Describe() {
  const char* v = gcry_check_version(nullptr);
  return std::string("libgcrypt ") + (v != nullptr ? v : GCRYPT_VERSION) +
         " in this process (the Windows build has no OpenSSL)";
}

bool Sm3(const u8* data, std::size_t length, u8 out[kSm2Bytes], std::string& why) {
  if (!Ready(why)) return false;
  gcry_md_hash_buffer(GCRY_MD_SM3, out, data, length);
  return true;
}

bool VerifySm2(const Sm2Public& key, const std::string& id, const u8* message, std::size_t length,
               const u8 rs[2 * kSm2Bytes], std::string& why) {
  if (!Ready(why)) return false;
  Sexp pk, data, sig;
  u8 e[kSm2Bytes];
  if (!Sm2Key(key, pk, why) || !SignerDigest(key, id, message, length, e, why)) return false;
  if (const gcry_error_t err =
          gcry_sexp_build(data.Out(), nullptr, "(data (flags sm2) (hash sm3 %b))",
                          static_cast<int>(kSm2Bytes), e) ||
          gcry_sexp_build(sig.Out(), nullptr, "(sig-val (sm2 (r %b) (s %b)))",
                          static_cast<int>(kSm2Bytes), rs, static_cast<int>(kSm2Bytes), rs + kSm2Bytes))
    return Failed(why, "cannot hold the signature", err);
  return Verdict(gcry_pk_verify(sig.get(), data.get(), pk.get()), why);
}

bool VerifyRsaSha256(const RsaPublic& key, const u8* message, std::size_t length,
                     const u8* signature, std::size_t signatureLength, std::string& why) {
  if (!Ready(why)) return false;
  Sexp pk, data, sig;
  if (!RsaKey(key, pk, why)) return false;
  u8 digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, message, length);
  if (const gcry_error_t err =
          gcry_sexp_build(data.Out(), nullptr, "(data (flags pkcs1) (hash sha256 %b))",
                          static_cast<int>(sizeof digest), digest) ||
          gcry_sexp_build(sig.Out(), nullptr, "(sig-val (rsa (s %b)))",
                          static_cast<int>(signatureLength), signature))
    return Failed(why, "cannot hold the signature", err);
  return Verdict(gcry_pk_verify(sig.get(), data.get(), pk.get()), why);
}

bool EncryptSm2(const Sm2Public& key, const SecretBytes& plain, std::vector<u8>& cipher,
                std::string& why) {
  if (!Ready(why)) return false;
  // libgcrypt takes the plaintext as a number, so a leading zero byte would be lost.
  if (plain.empty() || plain[0] == 0) return Failed(why, "the plaintext must not start with a zero byte");
  Sexp pk, enc;
  if (!Sm2Key(key, pk, why) || !Encrypt(pk, "(data (flags sm2) (value %b))", "SM2", plain, enc, why))
    return false;
  // (enc-val (flags sm2) (sm2 (a C1 as 04 || x || y) (b C3) (c C2)))
  Sexp a, b, c;
  std::size_t aLen = 0, bLen = 0, cLen = 0;
  const char* c1 = Element(enc.get(), "a", aLen, a);
  const char* c3 = Element(enc.get(), "b", bLen, b);
  const char* c2 = Element(enc.get(), "c", cLen, c);
  if (c1 == nullptr || c3 == nullptr || c2 == nullptr || aLen != 1 + 2 * kSm2Bytes || c1[0] != 0x04 ||
      bLen != kSm2Bytes || cLen != plain.size())
    return Failed(why, "the SM2 ciphertext has parts of the wrong size");
  cipher.assign(c1 + 1, c1 + aLen);
  cipher.insert(cipher.end(), c2, c2 + cLen);
  cipher.insert(cipher.end(), c3, c3 + bLen);
  return true;
}

bool EncryptRsa(const RsaPublic& key, const SecretBytes& plain, std::vector<u8>& cipher,
                std::string& why) {
  if (!Ready(why)) return false;
  Sexp pk, enc, a;
  if (!RsaKey(key, pk, why) || !Encrypt(pk, "(data (flags pkcs1) (value %b))", "RSA", plain, enc, why))
    return false;
  *a.Out() = gcry_sexp_find_token(enc.get(), "a", 0);
  Mpi m(a.get() != nullptr ? gcry_sexp_nth_mpi(a.get(), 1, GCRYMPI_FMT_USG) : nullptr);
  std::size_t k = key.n.size();
  while (k > 0 && key.n[key.n.size() - k] == 0) --k;  // the modulus' length without leading zeros
  cipher.assign(k, 0);
  if (m.get() == nullptr || !Fixed(m.get(), cipher.data(), k)) return Failed(why, "the RSA ciphertext is too long");
  return true;
}

}  // namespace obr::cli::checker
