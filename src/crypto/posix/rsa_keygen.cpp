// RSA key generation through OpenSSL 3's provider interface.
#include "crypto/rsa_keygen.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace obr {
namespace {

// Generates an RSA key with public exponent 65537 and copies its eight numbers into fixed-size
// big-endian buffers, each with its own length. Generation runs first, then one export per number,
// and the first failure stops the chain.
bool Export(const EVP_PKEY* key, const char* name, RsaKeyParts::Number* out) {
  // Starting from null makes OpenSSL allocate the number, so it must be freed here.
  BIGNUM* v = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &v) != 1 || !v) return false;
  const int len = BN_num_bytes(v);
  // Zero has a byte length of 0 and is rejected; the size test precedes the write into the buffer.
  const bool ok = len > 0 && std::size_t(len) <= sizeof out->bytes &&
                  BN_bn2bin(v, out->bytes) == len;
  out->len = ok ? u32(len) : 0;
  BN_clear_free(v);
  return ok;
}

}  // namespace

bool GenerateRsaKeyParts(u32 bits, RsaKeyParts* out) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  if (!ctx) return false;
  EVP_PKEY* key = nullptr;
  BIGNUM* e = BN_new();
  bool ok = e && BN_set_word(e, 65537) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, int(bits)) == 1 &&
            EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1 && EVP_PKEY_generate(ctx, &key) == 1;
  // On failure, out may already hold some of the parts.
  ok = ok && Export(key, OSSL_PKEY_PARAM_RSA_N, &out->n) &&
       Export(key, OSSL_PKEY_PARAM_RSA_E, &out->e) &&
       Export(key, OSSL_PKEY_PARAM_RSA_D, &out->d) &&
       Export(key, OSSL_PKEY_PARAM_RSA_FACTOR1, &out->p) &&
       Export(key, OSSL_PKEY_PARAM_RSA_FACTOR2, &out->q) &&
       Export(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, &out->dP) &&
       Export(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, &out->dQ) &&
       Export(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &out->qInv);
  // These free functions accept null, so one exit path serves every failure after the context
  // exists.
  EVP_PKEY_free(key);
  BN_free(e);
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

}  // namespace obr
