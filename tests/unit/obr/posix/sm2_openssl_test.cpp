// The SM2 signer digest against OpenSSL: e computed here is what OpenSSL's SM2 with SM3 and a
// distinguishing identity signs and verifies, for fresh keys, the default identity and others.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "sm2_digest.h"

namespace obr::cli {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
using Md = std::unique_ptr<EVP_MD_CTX, MdFree>;

// OpenSSL's whole SM2 signature over a message, with the identity: SM3 of Z and M inside.
bool OpenSslMessageVerify(EVP_PKEY* key, const std::string& id, const std::string& msg,
                          const std::vector<u8>& sig, bool sign, std::vector<u8>* out) {
  Md md(EVP_MD_CTX_new());
  Ctx pctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!md || !pctx) return false;
  if (EVP_PKEY_CTX_set1_id(pctx.get(), id.data(), id.size()) <= 0) return false;
  EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
  const auto* m = reinterpret_cast<const unsigned char*>(msg.data());
  if (sign) {
    if (EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, key) <= 0) return false;
    size_t n = 0;
    if (EVP_DigestSign(md.get(), nullptr, &n, m, msg.size()) <= 0) return false;
    out->resize(n);
    if (EVP_DigestSign(md.get(), out->data(), &n, m, msg.size()) <= 0) return false;
    out->resize(n);
    return true;
  }
  if (EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key) <= 0) return false;
  return EVP_DigestVerify(md.get(), sig.data(), sig.size(), m, msg.size()) == 1;
}

TEST(Sm2DigestOpenSsl, OurDigestIsWhatOpenSslSignsAndVerifies) {
  const std::string ids[] = {std::string(kSm2DefaultId), "ALICE123@YAHOO.COM", "x"};
  const std::string messages[] = {"abc", "message digest", std::string(1000, 'm')};
  for (int round = 0; round < 3; ++round) {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    ASSERT_TRUE(key);
    u8 pub[65];
    size_t publen = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub,
                                              &publen), 1);
    ASSERT_EQ(publen, 65u);
    ASSERT_EQ(pub[0], 0x04);
    const std::string& id = ids[round];
    const std::string& msg = messages[round];
    SCOPED_TRACE("identity \"" + id + "\"");
    u8 e[kSm2FieldLen];
    ASSERT_TRUE(Sm2MessageDigest(pub + 1, pub + 33, id, reinterpret_cast<const u8*>(msg.data()),
                                 msg.size(), e));

    // Our e signed as a bare digest verifies as OpenSSL's signature of the message...
    Ctx sctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_sign_init(sctx.get()), 1);
    std::vector<u8> sig(128);
    size_t siglen = sig.size();
    ASSERT_EQ(EVP_PKEY_sign(sctx.get(), sig.data(), &siglen, e, sizeof e), 1);
    sig.resize(siglen);
    EXPECT_TRUE(OpenSslMessageVerify(key.get(), id, msg, sig, false, nullptr));
    EXPECT_FALSE(OpenSslMessageVerify(key.get(), id + "!", msg, sig, false, nullptr))
        << "another identity gives another digest";

    // ...and OpenSSL's signature of the message verifies over our e.
    std::vector<u8> theirs;
    ASSERT_TRUE(OpenSslMessageVerify(key.get(), id, msg, {}, true, &theirs));
    Ctx vctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_verify_init(vctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_verify(vctx.get(), theirs.data(), theirs.size(), e, sizeof e), 1);
  }
}

}  // namespace
}  // namespace obr::cli
