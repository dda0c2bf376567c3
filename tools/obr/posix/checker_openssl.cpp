// The outside checker on Linux: OpenSSL 3's libcrypto. Keys are built from the numbers the token
// exported (EVP_PKEY_fromdata), never from anything obr encoded itself.
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include "checker.h"

namespace obr::cli::checker {
namespace {

// A deleter that carries its OpenSSL free function in its type, so the unique_ptr aliases below
// need no stored function pointer. Every early return then releases what was already created.
template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Md = std::unique_ptr<EVP_MD, Free<EVP_MD, EVP_MD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Free<OSSL_PARAM, OSSL_PARAM_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Free<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Bn = std::unique_ptr<BIGNUM, Free<BIGNUM, BN_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Free<ECDSA_SIG, ECDSA_SIG_free>>;
// Frees the elements together with the stack that holds them. The wrapper gives the two-argument
// call the one-argument shape that Free expects.
void FreeSequence(ASN1_SEQUENCE_ANY* s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, Free<ASN1_SEQUENCE_ANY, FreeSequence>>;

// The failure in words with OpenSSL's own reason, when it left one.
bool Failed(std::string& why, const std::string& what) {
  // Takes the oldest entry of this thread's error queue, usually the root cause; clearing the rest
  // below keeps a stale reason out of a later message. The result is false in every case, so
  // callers can write "return Failed(...)".
  const unsigned long e = ERR_get_error();
  why = "OpenSSL: " + what;
  if (e != 0) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    why += " (" + std::string(text) + ")";
  }
  ERR_clear_error();
  return false;
}

// Imports a public key from named parameters, using the default library context. On failure it
// returns null and leaves OpenSSL's error queue alone, so that the caller's Failed can still
// report the reason.
Pkey FromData(const char* type, OSSL_PARAM* params) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) {
    return nullptr;
  }
  return Pkey(key);
}

// Builds the uncompressed point 04 || X || Y, 65 bytes for 32-byte coordinates. OpenSSL rejects a
// point that is not on the curve, and that shows up here as a null key.
Pkey Sm2Key(const Sm2Public& k) {
  u8 point[1 + 2 * kSm2Bytes];
  point[0] = 0x04;  // uncompressed
  std::memcpy(point + 1, k.x, kSm2Bytes);
  std::memcpy(point + 1 + kSm2Bytes, k.y, kSm2Bytes);
  // A writable array, because the parameter constructor takes a non-const pointer. The size 0
  // passed with it makes OpenSSL measure the string itself.
  char group[] = "SM2";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
      OSSL_PARAM_construct_end()};
  return FromData("SM2", params);
}

// Reads modulus and exponent as big-endian numbers. The builder only refers to the pushed BIGNUMs
// until OSSL_PARAM_BLD_to_param copies them, so n and e must outlive that call.
Pkey RsaKey(const RsaPublic& k) {
  Bn n(BN_bin2bn(k.n.data(), static_cast<int>(k.n.size()), nullptr));
  Bn e(BN_bin2bn(k.e.data(), static_cast<int>(k.e.size()), nullptr));
  ParamBld bld(OSSL_PARAM_BLD_new());
  if (n == nullptr || e == nullptr || bld == nullptr ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  if (params == nullptr) return nullptr;
  return FromData("RSA", params.get());
}

// Verifies `signature` over the message with the digest `md`; `setup` prepares the key context
// before the verification starts (SM2's identity must be set then).
template <class Setup>
bool DigestVerify(EVP_PKEY* key, const char* md, const u8* message, std::size_t length,
                  const u8* signature, std::size_t signatureLength, Setup setup, std::string& why) {
  // The three owners are released in reverse order on return, so pctx goes before mctx. That is
  // why mctx must let go of it first on each path after they are joined.
  MdCtx mctx(EVP_MD_CTX_new());
  PkeyCtx pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  Md digest(EVP_MD_fetch(nullptr, md, nullptr));
  if (mctx == nullptr || pctx == nullptr || digest == nullptr || !setup(pctx.get()))
    return Failed(why, std::string("cannot prepare the ") + md + " verification");
  // The digest context takes the key context over.
  EVP_MD_CTX_set_pkey_ctx(mctx.get(), pctx.get());
  if (EVP_DigestVerifyInit(mctx.get(), nullptr, digest.get(), nullptr, key) <= 0) {
    // Setting null only detaches the key context and does not free it, since pctx still owns it.
    // Without this, mctx would be left holding a freed pointer when its own turn to be destroyed
    // comes.
    EVP_MD_CTX_set_pkey_ctx(mctx.get(), nullptr);
    return Failed(why, std::string("cannot start the ") + md + " verification");
  }
  // 1 means the signature is valid and 0 that it does not match. Other values mean that the check
  // itself failed, which is reported separately so that an operational error is not mistaken for a
  // bad signature.
  const int verdict = EVP_DigestVerify(mctx.get(), signature, signatureLength, message, length);
  EVP_MD_CTX_set_pkey_ctx(mctx.get(), nullptr);
  if (verdict == 1) return true;
  if (verdict == 0) {
    ERR_clear_error();
    why = "OpenSSL says the signature does not verify";
    return false;
  }
  return Failed(why, "the verification could not run");
}

// Encrypts to `key`; `setup` prepares the started operation (the padding).
template <class Setup>
bool Encrypt(EVP_PKEY* key, const char* kind, Setup setup, const SecretBytes& plain,
             std::vector<u8>& out, std::string& why) {
  // OpenSSL's two-call pattern: with a null output the first call only reports an upper bound in
  // n, and the second encrypts and sets n to the real length. The final resize matters for SM2,
  // whose DER output varies in length with the values inside it.
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  std::size_t n = 0;
  if (ctx == nullptr || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || !setup(ctx.get()) ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &n, plain.data(), plain.size()) <= 0)
    return Failed(why, std::string("cannot start ") + kind + " encryption");
  out.assign(n, 0);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &n, plain.data(), plain.size()) <= 0)
    return Failed(why, std::string(kind) + " encryption failed");
  out.resize(n);
  return true;
}

// The INTEGER at `i` of a parsed SEQUENCE, right-aligned in 32 bytes.
bool Coordinate(ASN1_SEQUENCE_ANY* s, int i, u8 out[kSm2Bytes]) {
  // The stack returns null for an index outside it, so a short sequence fails here and is not read
  // past its end.
  const ASN1_TYPE* t = sk_ASN1_TYPE_value(s, i);
  if (t == nullptr || t->type != V_ASN1_INTEGER) return false;
  Bn v(ASN1_INTEGER_to_BN(t->value.integer, nullptr));
  // BN_bn2binpad fills with zeros on the left and fails when the number does not fit. A coordinate
  // that needs only 31 bytes thus gets one leading zero byte, and one of 33 significant bytes is
  // refused.
  return v != nullptr && !BN_is_negative(v.get()) &&
         BN_bn2binpad(v.get(), out, static_cast<int>(kSm2Bytes)) == static_cast<int>(kSm2Bytes);
}
// The pointer is borrowed from the sequence and is valid only while that lives. An element of
// another type gives null.
const ASN1_OCTET_STRING* Octets(ASN1_SEQUENCE_ANY* s, int i) {
  const ASN1_TYPE* t = sk_ASN1_TYPE_value(s, i);
  return t != nullptr && t->type == V_ASN1_OCTET_STRING ? t->value.octet_string : nullptr;
}

}  // namespace

std::string Name() { return "OpenSSL"; }
std::string Describe() { return std::string(OpenSSL_version(OPENSSL_VERSION)) + ", libcrypto in this process"; }

// The digest length is compared with the size of out after the call, so true means that exactly
// kSm2Bytes were written.
bool Sm3(const u8* data, std::size_t length, u8 out[kSm2Bytes], std::string& why) {
  Md md(EVP_MD_fetch(nullptr, "SM3", nullptr));
  unsigned int n = 0;
  if (md == nullptr || EVP_Digest(data, length, out, &n, md.get(), nullptr) != 1 || n != kSm2Bytes)
    return Failed(why, "no SM3 digest");
  return true;
}

// rs holds r and then s as fixed-width big-endian numbers. The id is hashed into the value that
// SM2 signs, so a signature made under another id does not verify even with the right key and
// message.
bool VerifySm2(const Sm2Public& key, const std::string& id, const u8* message, std::size_t length,
               const u8 rs[2 * kSm2Bytes], std::string& why) {
  Pkey pkey = Sm2Key(key);
  if (pkey == nullptr) return Failed(why, "the exported point is no SM2 public key");
  // OpenSSL takes the signature as the DER SEQUENCE of r and s.
  Sig sig(ECDSA_SIG_new());
  Bn r(BN_bin2bn(rs, static_cast<int>(kSm2Bytes), nullptr));
  Bn s(BN_bin2bn(rs + kSm2Bytes, static_cast<int>(kSm2Bytes), nullptr));
  // ECDSA_SIG_set0 takes r and s over only when it succeeds. On failure the two unique_ptrs still
  // own them, so they are released only after this check to avoid freeing them twice.
  if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1)
    return Failed(why, "cannot hold the signature");
  r.release();  // the signature owns them now
  s.release();
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which must go back through
  // OPENSSL_free. It is freed below whatever the verdict was.
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return Failed(why, "cannot encode the signature");
  const bool ok = DigestVerify(
      pkey.get(), "SM3", message, length, der, static_cast<std::size_t>(derLength),
      [&](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set1_id(c, id.data(), id.size()) > 0; }, why);
  OPENSSL_free(der);
  return ok;
}

// Takes the message itself and not its digest: SHA-256 is computed inside the verification.
bool VerifyRsaSha256(const RsaPublic& key, const u8* message, std::size_t length,
                     const u8* signature, std::size_t signatureLength, std::string& why) {
  Pkey pkey = RsaKey(key);
  if (pkey == nullptr) return Failed(why, "the exported modulus and exponent are no RSA key");
  // PKCS #1 v1.5 is OpenSSL's default padding for RSA signatures.
  return DigestVerify(pkey.get(), "SHA256", message, length, signature, signatureLength,
                      [](EVP_PKEY_CTX*) { return true; }, why);
}

// Returns the ciphertext as raw x || y || C2 || C3 without a leading 04 byte. C2 is as long as the
// plaintext, so 16 bytes of input give 32 + 32 + 16 + 32 = 112 bytes.
bool EncryptSm2(const Sm2Public& key, const SecretBytes& plain, std::vector<u8>& cipher,
                std::string& why) {
  Pkey pkey = Sm2Key(key);
  if (pkey == nullptr) return Failed(why, "the exported point is no SM2 public key");
  std::vector<u8> der;
  if (!Encrypt(pkey.get(), "SM2", [](EVP_PKEY_CTX*) { return true; }, plain, der, why)) return false;
  // OpenSSL writes SEQUENCE { x INTEGER, y INTEGER, C3 OCTET STRING, C2 OCTET STRING }; its own
  // parser takes it apart (an INTEGER may be 33 bytes with a sign byte, or shorter than 32).
  const unsigned char* at = der.data();
  Sequence seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &at, static_cast<long>(der.size())));
  if (seq == nullptr || sk_ASN1_TYPE_num(seq.get()) != 4)
    return Failed(why, "the SM2 ciphertext is not the expected SEQUENCE");
  u8 x[kSm2Bytes], y[kSm2Bytes];
  const ASN1_OCTET_STRING* c3 = Octets(seq.get(), 2);
  const ASN1_OCTET_STRING* c2 = Octets(seq.get(), 3);
  if (!Coordinate(seq.get(), 0, x) || !Coordinate(seq.get(), 1, y) || c3 == nullptr ||
      c2 == nullptr || ASN1_STRING_length(c3) != static_cast<int>(kSm2Bytes))
    return Failed(why, "the SM2 ciphertext has fields of the wrong kind or size");
  // Both pointers lead into seq, which has to stay alive until the inserts below have copied the
  // bytes. C3 comes before C2 in the DER form and after it in the result.
  const u8* c3Bytes = ASN1_STRING_get0_data(c3);
  const u8* c2Bytes = ASN1_STRING_get0_data(c2);
  cipher.assign(x, x + kSm2Bytes);
  cipher.insert(cipher.end(), y, y + kSm2Bytes);
  cipher.insert(cipher.end(), c2Bytes, c2Bytes + ASN1_STRING_length(c2));
  cipher.insert(cipher.end(), c3Bytes, c3Bytes + kSm2Bytes);
  return true;
}

// This padding takes at least 11 bytes of the modulus length, so a 256-byte modulus accepts at
// most 245 bytes of plaintext. Longer input makes the encryption fail.
bool EncryptRsa(const RsaPublic& key, const SecretBytes& plain, std::vector<u8>& cipher,
                std::string& why) {
  Pkey pkey = RsaKey(key);
  if (pkey == nullptr) return Failed(why, "the exported modulus and exponent are no RSA key");
  return Encrypt(
      pkey.get(), "RSA",
      [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING) > 0; }, plain,
      cipher, why);
}

}  // namespace obr::cli::checker
