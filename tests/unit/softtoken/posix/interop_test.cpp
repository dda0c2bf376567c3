// The software token's keys against OpenSSL: its signatures verify there, OpenSSL's ciphertexts
// decrypt here, its SM4 and digests agree, an imported OpenSSL key works, and the token file on
// disk holds none of a private key's bytes.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../harness.h"
#include "support/posix/openssl_peer.h"

namespace obr::sttest {
namespace {

// Checks the token's RSA, SM2, SM4 and digest results against OpenSSL, so that an error made the
// same way on both sides of the driver cannot hide. The free functions turn the driver's
// public-key blobs into OpenSSL keys and read numbers out of OpenSSL keys, and the small owner
// type frees a key even when an ASSERT leaves the test early. The fixture adds a way to read the
// token file and search it for pieces of a key. Data then goes both ways: the token signs and
// OpenSSL verifies, or OpenSSL encrypts and the token decrypts.
struct Pkey {
  EVP_PKEY* p = nullptr;
  ~Pkey() { EVP_PKEY_free(p); }
};

// Returns the number big-endian and padded with leading zeros to exactly `len` bytes, so a prime
// or exponent with a small top byte keeps its place in a fixed field. A missing parameter or a
// number too long for `len` gives an empty vector. OpenSSL allocates the number because `bn`
// starts as null, and it is wiped when freed because it may be private.
std::vector<u8> Bn(const EVP_PKEY* key, const char* name, std::size_t len) {
  BIGNUM* bn = nullptr;
  std::vector<u8> out(len);
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1 || BN_bn2binpad(bn, out.data(), static_cast<int>(len)) < 0) {
    out.clear();
  }
  BN_clear_free(bn);
  return out;
}

// An RSA public key from the 268-byte blob.
EVP_PKEY* RsaFromBlob(const DrvRsaPubKeyBlob& blob) {
  std::size_t k = blob.m_u4BitLen / 8;
  // The modulus is at the right end of its 256-byte field: for 1024 bits k is 128 and reading
  // starts at byte 128, for 2048 bits at byte 0.
  BIGNUM* n = BN_bin2bn(blob.m_u1Modulus + 256 - k, static_cast<int>(k), nullptr);
  BIGNUM* e = BN_bin2bn(blob.m_u1PublicExponent, 4, nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  // The caller owns the key, and gets null if OpenSSL refused the numbers.
  return key;
}

// Builds the 65-byte uncompressed point, 04 then X then Y. Each coordinate is the last 32 bytes of
// a 64-byte field, hence the offset of 32.
EVP_PKEY* Sm2FromBlob(const DrvEccPubKeyBlob& blob) {
  u8 point[65];
  point[0] = 0x04;
  std::memcpy(point + 1, blob.m_u1XCoordinate + 32, 32);
  std::memcpy(point + 33, blob.m_u1YCoordinate + 32, 32);
  return test::OpenSslSm2PublicKey(point, sizeof point);
}

class SoftTokenInterop : public SoftTokenContainerTest {
 protected:
  // A file that cannot be opened gives an empty vector, in which no search finds anything, so a
  // caller has to rule that out before trusting a negative result.
  std::vector<u8> TokenFile() {
    std::ifstream f(std::filesystem::path(StoreFile(TokenFileOf("KeyA"))), std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
  }
  // The windows start half a piece apart. With a piece of 16, a 128-byte prime is searched at 0,
  // 8, 16 and so on up to 112, and a run of 23 copied bytes is sure to contain a whole window.
  // `piece` must be at least 2, or the step would be zero and the loop would not end.
  static bool Holds(const std::vector<u8>& hay, const std::vector<u8>& needle, std::size_t piece) {
    // Any `piece` consecutive bytes of the secret count as a leak.
    for (std::size_t at = 0; at + piece <= needle.size(); at += piece / 2) {
      if (std::search(hay.begin(), hay.end(), needle.begin() + at, needle.begin() + at + piece) != hay.end()) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(SoftTokenInterop, RsaSignaturesVerifyAndOpenSslCiphertextsDecrypt) {
  for (u32 bits : {1024u, 2048u}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | (bits == 1024 ? DRV_GEN_RSA1024 : DRV_GEN_RSA2048), 0), SAR_OK);
    DrvRsaPubKeyBlob blob{};
    u32 len = sizeof blob;
    ASSERT_EQ(T().ExportPublicKey(hCont_, 1, reinterpret_cast<u8*>(&blob), &len), SAR_OK);
    Pkey key{RsaFromBlob(blob)};
    // A SHA-256 DigestInfo, signed as PKCS #1 v1.5 wants it.
    const char* msg = "message to sign";
    u8 digest[32];
    unsigned dlen = 0;
    EVP_Digest(msg, std::strlen(msg), digest, &dlen, EVP_sha256(), nullptr);
    std::vector<u8> info = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                            0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    // The driver adds only the padding, so the caller supplies the whole DigestInfo: 19 bytes of
    // prefix and 32 of digest, 51 in all.
    info.insert(info.end(), digest, digest + 32);
    std::vector<u8> sig(bits / 8);
    len = static_cast<u32>(sig.size());
    ASSERT_EQ(T().PriKeyOperation(hCont_, 1, DRV_PRIOP_SIGN, 0, info.data(), static_cast<u32>(info.size()), sig.data(), &len), SAR_OK);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.p), 1);
    // OpenSSL gets the message and hashes it itself, so the digest, the prefix and the padding all
    // have to be right.
    EXPECT_EQ(EVP_DigestVerify(md, sig.data(), sig.size(), reinterpret_cast<const u8*>(msg), std::strlen(msg)), 1);
    EVP_MD_CTX_free(md);

    // OpenSSL encrypts with PKCS #1 v1.5; slot 105 gives the raw block starting 00 02.
    EVP_PKEY_CTX* ec = EVP_PKEY_CTX_new(key.p, nullptr);
    ASSERT_EQ(EVP_PKEY_encrypt_init(ec), 1);
    EVP_PKEY_CTX_set_rsa_padding(ec, RSA_PKCS1_PADDING);
    // The secret has zeros inside and at its start, so it is compared by its known length from the
    // end of the block, not by looking for the separator.
    const u8 secret[] = {0, 1, 2, 3, 0, 0, 9};
    std::size_t clen = bits / 8;
    std::vector<u8> ct(clen);
    ASSERT_EQ(EVP_PKEY_encrypt(ec, ct.data(), &clen, secret, sizeof secret), 1);
    EVP_PKEY_CTX_free(ec);
    std::vector<u8> block(bits / 8);
    len = static_cast<u32>(block.size());
    ASSERT_EQ(T().PriKeyOperation(hCont_, 1, DRV_PRIOP_DECRYPT, DRV_PRIEXTRA_RSA, ct.data(), static_cast<u32>(clen), block.data(), &len), SAR_OK);
    ASSERT_EQ(len, bits / 8);
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[1], 0x02);
    EXPECT_TRUE(std::equal(secret, secret + sizeof secret, block.end() - sizeof secret));
    EXPECT_EQ(block[block.size() - sizeof secret - 1], 0x00);
    ASSERT_EQ(T().DeleteContainerObject(hCont_, 1, DRV_OBJECT_KEYPAIR), SAR_OK);
  }
}

TEST_F(SoftTokenInterop, Sm2SignaturesOverTheSignersDigestVerifyInOpenSsl) {
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | DRV_GEN_ECC256, 0), SAR_OK);
  DrvEccPubKeyBlob blob{};
  u32 len = sizeof blob;
  ASSERT_EQ(T().ExportPublicKey(hCont_, 1, reinterpret_cast<u8*>(&blob), &len), SAR_OK);
  // e = SM3(Z || M) by the token's digest with the public key and the default identity.
  const char* msg = "message digest";
  u32 hHash = 0;
  // A null identity of length 0 selects the default one, and the public key has to be that of the
  // signing pair, since both go into Z.
  ASSERT_EQ(T().DigestInit(hDev_, DRV_HASH_SM3, &blob, nullptr, 0, &hHash), SAR_OK);
  u8 e[32];
  len = 32;
  ASSERT_EQ(T().Digest(hHash, reinterpret_cast<const u8*>(msg), static_cast<u32>(std::strlen(msg)), e, &len), SAR_OK);
  u8 rs[64];
  len = 64;
  u32 zero = 0;
  ASSERT_EQ(T().PriKeyOperation(hCont_, 1, DRV_PRIOP_SIGN, reinterpret_cast<OBR_ENTRY>(&zero), e, 32, rs, &len), SAR_OK);
  // OpenSSL wants DER.
  const std::vector<u8> der = test::OpenSslSm2SignatureDer(rs);
  Pkey key{Sm2FromBlob(blob)};
  ASSERT_NE(key.p, nullptr);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key.p, nullptr);
  // The identity has to be the one the token took by default, and it is set before the
  // verification starts because Z is hashed ahead of the message.
  ASSERT_EQ(EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16), 1);
  EVP_MD_CTX_set_pkey_ctx(md, pctx);
  ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key.p), 1);
  EXPECT_EQ(EVP_DigestVerify(md, der.data(), der.size(), reinterpret_cast<const u8*>(msg), std::strlen(msg)), 1);
  // The digest context does not own a key context attached by the caller, so the two are freed
  // separately, the digest context first.
  EVP_MD_CTX_free(md);
  EVP_PKEY_CTX_free(pctx);
}

TEST_F(SoftTokenInterop, Sm4AndDigestsAgreeWithOpenSsl) {
  u8 key[16], iv[16];
  for (int i = 0; i < 16; ++i) {
    key[i] = static_cast<u8>(0xA0 + i);
    iv[i] = static_cast<u8>(i * 9);
  }
  std::vector<u8> msg(100);
  for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<u8>(i * 31);
  u32 hKey = 0;
  ASSERT_EQ(T().SetSymmKey(hDev_, key, DRV_ALG_SM4_PARAM, &hKey), SAR_OK);
  u32 one = 1;
  // Chaining and padding are switched on to match OpenSSL's CBC mode, which pads by default.
  ASSERT_EQ(T().SetSymmKeyParam(hKey, DRV_KEYPARAM_CHAINING, &one, 4), SAR_OK);
  ASSERT_EQ(T().SetSymmKeyParam(hKey, DRV_KEYPARAM_PADDING, &one, 4), SAR_OK);
  ASSERT_EQ(T().SetSymmKeyParam(hKey, DRV_KEYPARAM_IV, iv, 16), SAR_OK);
  // 100 bytes are padded to the next full block, 112, with 12 bytes of padding. The whole vector
  // is compared, so OpenSSL's output has to be 112 bytes too.
  std::vector<u8> ours(112);
  u32 len = 112;
  ASSERT_EQ(T().Encrypt(hKey, msg.data(), 100, ours.data(), &len), SAR_OK);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  ASSERT_EQ(EVP_EncryptInit_ex(c, EVP_sm4_cbc(), nullptr, key, iv), 1);
  std::vector<u8> theirs(128);
  int n1 = 0, n2 = 0;
  EVP_EncryptUpdate(c, theirs.data(), &n1, msg.data(), 100);
  EVP_EncryptFinal_ex(c, theirs.data() + n1, &n2);
  EVP_CIPHER_CTX_free(c);
  theirs.resize(n1 + n2);
  EXPECT_EQ(ours, theirs);

  struct Case {
    u32 alg;
    const EVP_MD* md;
  } cases[] = {{DRV_HASH_SM3, EVP_sm3()}, {DRV_HASH_SHA1, EVP_sha1()}, {DRV_HASH_SHA256, EVP_sha256()}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.alg);
    u32 h = 0;
    ASSERT_EQ(T().DigestInit(hDev_, cs.alg, nullptr, nullptr, 0, &h), SAR_OK);
    u8 a[64], b[64];
    len = 64;
    ASSERT_EQ(T().Digest(h, msg.data(), 100, a, &len), SAR_OK);
    unsigned bl = 0;
    EVP_Digest(msg.data(), 100, b, &bl, cs.md, nullptr);
    // The lengths have to agree first, because the comparison below runs over OpenSSL's length
    // only.
    ASSERT_EQ(len, bl);
    EXPECT_EQ(std::memcmp(a, b, bl), 0);
  }
}

TEST_F(SoftTokenInterop, AnImportedKeyWorksAndTheTokenFileHoldsNoneOfIt) {
  // The key is made outside the token so that the test knows its private numbers and can look for
  // them in the file.
  Pkey key{EVP_RSA_gen(2048)};
  ASSERT_NE(key.p, nullptr);
  DrvRsaKeyPairImport in{};
  in.m_u4BitLen = 2048;
  in.m_u1PublicExponent[1] = 0x01;
  in.m_u1PublicExponent[3] = 0x01;
  std::vector<u8> n = Bn(key.p, OSSL_PKEY_PARAM_RSA_N, 256), p = Bn(key.p, OSSL_PKEY_PARAM_RSA_FACTOR1, 128),
                  q = Bn(key.p, OSSL_PKEY_PARAM_RSA_FACTOR2, 128), d = Bn(key.p, OSSL_PKEY_PARAM_RSA_D, 256);
  std::memcpy(in.m_u1Modulus, n.data(), 256);
  std::memcpy(in.m_u1Prime1, p.data(), 128);
  std::memcpy(in.m_u1Prime2, q.data(), 128);
  // A wrong prime is refused.
  in.m_u1Prime2[127] ^= 2;
  EXPECT_EQ(T().ImportKeyPair(hCont_, DRV_IMPORT_RSA_EXCHANGE, reinterpret_cast<const u8*>(&in)), SAR_INDATAERR);
  in.m_u1Prime2[127] ^= 2;
  ASSERT_EQ(T().ImportKeyPair(hCont_, DRV_IMPORT_RSA_EXCHANGE, reinterpret_cast<const u8*>(&in)), SAR_OK);

  // OpenSSL's ciphertext to its own key decrypts through the imported pair.
  EVP_PKEY_CTX* ec = EVP_PKEY_CTX_new(key.p, nullptr);
  ASSERT_EQ(EVP_PKEY_encrypt_init(ec), 1);
  EVP_PKEY_CTX_set_rsa_padding(ec, RSA_PKCS1_PADDING);
  // sizeof counts the terminating zero, so 12 bytes are encrypted and compared.
  const u8 secret[] = "session key";
  std::size_t clen = 256;
  std::vector<u8> ct(clen);
  ASSERT_EQ(EVP_PKEY_encrypt(ec, ct.data(), &clen, secret, sizeof secret), 1);
  EVP_PKEY_CTX_free(ec);
  std::vector<u8> block(256);
  u32 len = 256;
  ASSERT_EQ(T().PriKeyOperation(hCont_, 0, DRV_PRIOP_DECRYPT, DRV_PRIEXTRA_RSA, ct.data(), 256, block.data(), &len), SAR_OK);
  EXPECT_TRUE(std::equal(secret, secret + sizeof secret, block.end() - sizeof secret));

  // A second pair is generated beside the imported one, so the search covers a token file written
  // after further key work.
  ASSERT_EQ(T().GenKeyPair(hCont_, DRV_GEN_USAGE_SIGN | DRV_GEN_RSA2048, 0), SAR_OK);
  std::vector<u8> file = TokenFile();
  ASSERT_FALSE(file.empty());
  // Finding the modulus shows that the right file was read and that key bytes would be recognised,
  // which gives the negative results below their meaning.
  EXPECT_TRUE(Holds(file, n, 16)) << "the public key is there (the search works)";
  EXPECT_FALSE(Holds(file, d, 16));
  EXPECT_FALSE(Holds(file, p, 16));
  EXPECT_FALSE(Holds(file, q, 16));
}

}  // namespace
}  // namespace obr::sttest
