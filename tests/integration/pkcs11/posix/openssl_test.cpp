// The module's SM2 signatures against OpenSSL's verifier (so Z is computed from the right curve,
// identity and key), and an RSA key made by OpenSSL imported with C_CreateObject.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "../p11_fixture.h"
#include "support/posix/openssl_peer.h"

namespace obr::p11test {
namespace {

using Bytes = std::vector<unsigned char>;

// Signs in the module and verifies in OpenSSL, once with the default SM2 identity and once with a
// custom one.
TEST_F(P11, Sm2SignatureVerifiesWithOpenSsl) {
  const CK_SESSION_HANDLE s = LoggedIn();
  CK_OBJECT_HANDLE pub = 0, pri = 0;
  Generate(s, true, "sm2-openssl", &pub, &pri);
  const Bytes point = Attr(s, pub, CKA_EC_POINT);
  // CKA_EC_POINT is a DER OCTET STRING: 2 header bytes, then the 65-byte uncompressed point (0x04,
  // 32 bytes of X, 32 of Y), 67 in all. The header is skipped below.
  ASSERT_EQ(point.size(), 67u);
  EVP_PKEY* key = obr::test::OpenSslSm2PublicKey(point.data() + 2, point.size() - 2);
  ASSERT_NE(key, nullptr);
  for (const std::string& id : {std::string("1234567812345678"), std::string("signer@example")}) {
    SCOPED_TRACE(id);
    const bool deflt = id == "1234567812345678";
    // The default identity is sent as no parameter at all, so verification passes only if the
    // module fills in the same 16 characters itself.
    CK_MECHANISM m = {CKM_OBR_SM2_SM3, deflt ? nullptr : (void*)id.data(), deflt ? 0 : id.size()};
    // The module returns r and s as two raw 32-byte halves, while OpenSSL's verifier expects DER,
    // hence the conversion below.
    Bytes sig(64);
    CK_ULONG len = sig.size();
    ASSERT_EQ(F()->C_SignInit(s, &m, pri), CKR_OK);
    ASSERT_EQ(F()->C_Sign(s, (CK_BYTE_PTR) "checked by OpenSSL", 18, sig.data(), &len), CKR_OK);
    const Bytes der = obr::test::OpenSslSm2SignatureDer(sig.data());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
    // The identity goes into Z, which is hashed ahead of the message, so it must be set before
    // EVP_DigestVerifyInit.
    ASSERT_GT(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()), 0);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    ASSERT_GT(EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key), 0);
    EXPECT_EQ(EVP_DigestVerify(md, der.data(), der.size(),
                               reinterpret_cast<const unsigned char*>("checked by OpenSSL"), 18),
              1);
    // A context attached with EVP_MD_CTX_set_pkey_ctx stays the caller's, so both are freed, the
    // digest context first.
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
  }
  EVP_PKEY_free(key);
}

// Returns a key number as big-endian bytes without leading zeros, the form of a PKCS #11 big
// integer: 65537 becomes 01 00 01. OpenSSL allocates the BIGNUM because bn starts null, so it is
// freed here.
Bytes Param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  Bytes out(BN_num_bytes(bn));
  BN_bn2bin(bn, out.data());
  BN_free(bn);
  return out;
}

TEST_F(P11, ImportedRsaKeySignsForOpenSsl) {
  EVP_PKEY* key = EVP_RSA_gen(1024);
  ASSERT_NE(key, nullptr);
  Bytes n = Param(key, OSSL_PKEY_PARAM_RSA_N), e = Param(key, OSSL_PKEY_PARAM_RSA_E),
        p = Param(key, OSSL_PKEY_PARAM_RSA_FACTOR1), q = Param(key, OSSL_PKEY_PARAM_RSA_FACTOR2),
        d = Param(key, OSSL_PKEY_PARAM_RSA_D);
  const CK_SESSION_HANDLE s = LoggedIn();
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_KEY_TYPE type = CKK_RSA;
  CK_BBOOL yes = CK_TRUE;
  const char id[] = "imported";
  // The template carries the private exponent and both primes but no CRT exponents or coefficient,
  // and the import is still expected to succeed.
  CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls},         {CKA_KEY_TYPE, &type, sizeof type},
                      {CKA_TOKEN, &yes, sizeof yes},         {CKA_ID, (void*)id, sizeof id - 1},
                      {CKA_MODULUS, n.data(), n.size()},     {CKA_PUBLIC_EXPONENT, e.data(), e.size()},
                      {CKA_PRIVATE_EXPONENT, d.data(), d.size()},
                      {CKA_PRIME_1, p.data(), p.size()},     {CKA_PRIME_2, q.data(), q.size()}};
  CK_OBJECT_HANDLE pri = 0;
  ASSERT_EQ(F()->C_CreateObject(s, t, 9, &pri), CKR_OK);
  // The private exponent, t[6], and the ID, t[3], are left out as well.
  CK_ATTRIBUTE bad[] = {t[0], t[1], t[2], t[4], t[5]};  // no primes
  CK_OBJECT_HANDLE none = 0;
  EXPECT_EQ(F()->C_CreateObject(s, bad, 5, &none), CKR_TEMPLATE_INCOMPLETE);
  CK_MECHANISM m = {CKM_SHA256_RSA_PKCS, nullptr, 0};
  // A signature is as long as the modulus: 1024 bits make 128 bytes.
  Bytes sig(128);
  CK_ULONG len = sig.size();
  ASSERT_EQ(F()->C_SignInit(s, &m, pri), CKR_OK);
  ASSERT_EQ(F()->C_Sign(s, (CK_BYTE_PTR) "imported", 8, sig.data(), &len), CKR_OK);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ASSERT_GT(EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key), 0);
  // Checking against the key OpenSSL generated shows that the imported numbers still form its
  // private half.
  EXPECT_EQ(EVP_DigestVerify(md, sig.data(), len, reinterpret_cast<const unsigned char*>("imported"), 8), 1);
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  // CKA_TOKEN made this a token object, which would outlive the session in the store that all
  // tests of the program share.
  EXPECT_EQ(F()->C_DestroyObject(s, pri), CKR_OK);
}

}  // namespace
}  // namespace obr::p11test
