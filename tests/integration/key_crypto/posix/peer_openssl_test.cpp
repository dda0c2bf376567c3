// The library's signatures, decryptions, verifications and encryptions against OpenSSL as the
// other party, on keys of the software token: a pair the token made and exported, and pairs
// OpenSSL made and the token imported. RSA with PKCS #1 v1.5, SM2 with its DER forms converted
// to and from the layouts the library takes and gives.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "softtoken/softtoken_control.h"
#include "support/fresh_library.h"
#include "support/posix/openssl_peer.h"
#include "support/temp_dir.h"

namespace obr::test {
namespace {

using Bytes = std::vector<u8>;

// Puts the same key pair in the hands of the library and of OpenSSL and lets each side check or
// undo what the other produced. The fixture builds a software token with one application and one
// container, logs in and keeps the container open for the tests. Pairs made on the token leave as
// public key blobs that are cut into OpenSSL keys, while pairs made by OpenSSL are packed into the
// driver's import records. The helpers before the fixture translate between DER and the
// fixed-width layouts. The last test uses no pair and compares triple DES ciphertexts byte for
// byte.
constexpr char kToken[] = "Key-Peers";
constexpr char kUserPin[] = "user-pin-1";

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

Bytes Sha256(const Bytes& m) {
  Bytes out(32);
  unsigned len = 32;
  EVP_Digest(m.data(), m.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}
// DER DigestInfo of SHA-256 around a digest.
Bytes DigestInfo(const Bytes& digest) {
  // The lengths are baked into the prefix, so the digest must be 32 bytes. The outer 0x31 is 49:
  // 15 bytes of algorithm identifier, 2 of OCTET STRING header and 32 of digest, which makes 51
  // bytes in all.
  Bytes out = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
               0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  out.insert(out.end(), digest.begin(), digest.end());
  return out;
}

// Both numbers are big-endian byte strings. The builder only refers to the BIGNUMs until
// OSSL_PARAM_BLD_to_param copies them, so they are freed after that step and not right after the
// push.
Pkey RsaPublic(const Bytes& n, const Bytes& e) {
  OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
  BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
  BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_N, bn);
  OSSL_PARAM_BLD_push_BN(b, OSSL_PKEY_PARAM_RSA_E, be);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(b);
  Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx.get());
  EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(b);
  BN_free(bn);
  BN_free(be);
  return Pkey(key);
}

// The number comes out big-endian and padded with zeros on the left to exactly size bytes, so size
// must be large enough for it. An exponent of 65537 read with size 4 gives 00 01 00 01. The
// clearing free is there because the tests also read primes and a private scalar this way.
Bytes BnParam(const EVP_PKEY* key, const char* name, int size) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(key, name, &bn);
  Bytes out(static_cast<std::size_t>(size));
  BN_bn2binpad(bn, out.data(), size);
  BN_clear_free(bn);
  return out;
}

// DER back to r || s (32 bytes each).
Bytes DerToRs(const Bytes& der) {
  // d2i_ECDSA_SIG advances the pointer it is given, so it gets a copy and not the vector's own
  // pointer.
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  Bytes out(64);
  // DER drops leading zeros, so r or s may have fewer than 32 bytes; the padded form keeps s at
  // offset 32 whatever the length of r. Both numbers belong to sig and have to be copied out
  // before it is freed.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + 32, 32);
  ECDSA_SIG_free(sig);
  return out;
}

// OpenSSL's SM2 ciphertext, SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 },
// to C1 (X, Y), C2, C3, and back.
struct Der {
  // Only a reference: the bytes must outlive the reader, as the parameter of Sm2DerToParts does.
  const Bytes& b;
  // Offset of the next unread byte. Take leaves it behind the element, Enter leaves it on the
  // first element inside.
  std::size_t at = 0;
  // One element of the expected tag: its content.
  Bytes Take(u8 tag) {
    // A wrong tag fails the test but does not stop the reading; running past the end while reading
    // a tag or length makes at() throw.
    EXPECT_EQ(b.at(at), tag);
    ++at;
    std::size_t len = b.at(at++);
    // Long form: the low seven bits count the big-endian length bytes that follow. 0x82 0x01 0x00
    // has n = 2 and yields 256, while a plain 0x20 is already the length 32.
    if (len & 0x80) {
      const std::size_t n = len & 0x7F;
      len = 0;
      for (std::size_t i = 0; i < n; ++i) len = (len << 8) | b.at(at++);
    }
    Bytes out(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
    at += len;
    return out;
  }
  // Steps over the tag and length of a SEQUENCE without skipping its content, so that the next
  // Take reads its first member. The outer length is passed over and not compared with what
  // follows.
  void Enter(u8 tag) {
    EXPECT_EQ(b.at(at), tag);
    ++at;
    std::size_t len = b.at(at++);
    if (len & 0x80) at += len & 0x7F;
  }
};
// Brings the content of a DER INTEGER to 32 bytes, aligned on the right. With 33 bytes, the first
// being the 0x00 sign byte, the copy starts at integer[1]; with 31 bytes it starts at out[1] and
// out[0] stays zero.
Bytes Fixed32(const Bytes& integer) {
  Bytes out(32, 0);
  const std::size_t n = integer.size() > 32 ? 32 : integer.size();
  std::memcpy(out.data() + 32 - n, integer.data() + integer.size() - n, n);
  return out;
}
Bytes Sm2DerToParts(const Bytes& der) {
  Der d{der};
  d.Enter(0x30);
  // Each Take moves the cursor, and declarators are initialised from left to right, so x is read
  // before y here and C3 before C2 below.
  const Bytes x = Fixed32(d.Take(0x02)), y = Fixed32(d.Take(0x02));
  const Bytes c3 = d.Take(0x04), c2 = d.Take(0x04);
  // The DER has C3 before C2 but the library's layout ends with C3, so the two swap places. For
  // the 11-byte message the result is 32 + 32 + 11 + 32 = 107 bytes.
  Bytes out = x;
  out.insert(out.end(), y.begin(), y.end());
  out.insert(out.end(), c2.begin(), c2.end());
  out.insert(out.end(), c3.begin(), c3.end());
  return out;
}
// Appends one element with the shortest length form, as DER demands: one byte below 128, 0x81 and
// a byte up to 255, otherwise 0x82 and two bytes, which carries content up to 65535 bytes. A
// content of 300 bytes gets 82 01 2C.
void PutDer(Bytes& out, u8 tag, const Bytes& content) {
  out.push_back(tag);
  if (content.size() < 0x80) {
    out.push_back(static_cast<u8>(content.size()));
  } else if (content.size() < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<u8>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<u8>(content.size() >> 8));
    out.push_back(static_cast<u8>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
}
// Makes the minimal content of a non-negative INTEGER from a fixed-width number, the reverse of
// Fixed32. The input must not be empty.
Bytes DerInteger(const Bytes& fixed) {
  std::size_t first = 0;
  while (first + 1 < fixed.size() && fixed[first] == 0) ++first;
  // The scan stops before the last byte, so at least one byte remains and v[0] exists even for a
  // number of all zeros.
  Bytes v(fixed.begin() + static_cast<long>(first), fixed.end());
  // A set top bit would make the INTEGER negative; 80 01 therefore becomes 00 80 01.
  if (v[0] & 0x80) v.insert(v.begin(), 0);
  return v;
}
// The parts need at least 96 bytes: 64 of point in front and 32 of C3 at the end, with whatever
// lies between taken as C2.
Bytes Sm2PartsToDer(const Bytes& parts) {
  const Bytes x(parts.begin(), parts.begin() + 32), y(parts.begin() + 32, parts.begin() + 64);
  const Bytes c2(parts.begin() + 64, parts.end() - 32), c3(parts.end() - 32, parts.end());
  Bytes body;
  PutDer(body, 0x02, DerInteger(x));
  PutDer(body, 0x02, DerInteger(y));
  PutDer(body, 0x04, c3);
  PutDer(body, 0x04, c2);
  Bytes out;
  PutDer(out, 0x30, body);
  return out;
}

class Peers : public ::testing::Test {
 protected:
  // The order matters: the store's path is in the environment before the library and the driver
  // are loaded, the token exists before devices are enumerated, and the PIN is verified before the
  // container is created.
  void SetUp() override {
    store_ = std::make_unique<TempDir>("stpeers");
    ASSERT_TRUE(store_->Ok());
    ::setenv(SOFTTOKEN_STORE_ENV, Utf8(store_->File(u"store")).c_str(), 1);
    FreshLibraryOptions o;
    o.driver = DriverKind::SoftToken;
    lib_ = std::make_unique<FreshLibrary>(o);
    ASSERT_TRUE(lib_->Loaded());
    // A handle of the test's own on the library's driver, needed to find the control export;
    // TearDown gives it back.
    driver_ = platform::LoadModule(lib_->DriverPath().c_str());
    ASSERT_NE(driver_, nullptr);
    auto get = reinterpret_cast<SoftTokenGetControlFn>(
        platform::FindSymbol(driver_, SOFTTOKEN_CONTROL_EXPORT));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(&ctl_), 0u);
    SoftTokenCreateParams p;
    // Parameters that are not named below stay zero.
    std::memset(&p, 0, sizeof p);
    p.m_u4Size = sizeof p;
    p.m_szName = kToken;
    p.m_u4KdfIterations = 1000;
    p.m_szAppName = "APP";
    p.m_szAdminPin = "admin-pin-1";
    p.m_szUserPin = kUserPin;
    ASSERT_EQ(ctl_.Create(nullptr, &p), 0u);
    // With a null list the call only stores the count; the token just created has to be the one
    // device.
    u32 count = 0;
    ASSERT_EQ(M().ObrEnumDev(nullptr, &count), 0u);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(M().ObrOpenApp(1, "APP", &app_), 0u);
    ASSERT_EQ(M().ObrVerifyPin(app_, kUserPin, static_cast<u32>(std::strlen(kUserPin)), 0), 0u);
    ASSERT_EQ(M().ObrCreateContainer(app_, "C", 0), 0u);
    ASSERT_EQ(M().ObrOpenContainer(app_, "C", &cont_), 0u);
  }
  // Runs even when an ASSERT stopped SetUp half way, hence the null check on the driver. The
  // store's directory goes last, once the library and the driver handle have been released.
  void TearDown() override {
    lib_.reset();
    if (driver_ != nullptr) platform::FreeModule(driver_);
    ::unsetenv(SOFTTOKEN_STORE_ENV);
    store_.reset();
  }
  ObrFunctionList& M() { return lib_->Main(); }

  // The public key of a pair as ObrReadPubKey gives it.
  Bytes ReadPubKey(u32 keyFlag) {
    // Room for the largest blob in use, RSA 2048: 8 header bytes, 4 of exponent and 256 of
    // modulus. An SM2 blob is 8 + 32 + 32 = 72 bytes, and the resize cuts the rest.
    Bytes out(268);
    u32 len = 268;
    EXPECT_EQ(M().ObrReadPubKey(cont_, out.data(), &len, keyFlag), 0u);
    out.resize(len);
    return out;
  }
  Pkey RsaFromBlob(const Bytes& blob) {
    // The exponent sits before the modulus, and the modulus takes all that remains, so one split
    // serves both 1024 and 2048 bits.
    const Bytes e(blob.begin() + 8, blob.begin() + 12), n(blob.begin() + 12, blob.end());
    return RsaPublic(n, e);
  }
  Pkey Sm2FromBlob(const Bytes& blob) {
    // 0x04 marks an uncompressed point. The blob holds bare X and Y after its 8 header bytes, so
    // the point has 65 bytes.
    Bytes point = {0x04};
    point.insert(point.end(), blob.begin() + 8, blob.end());
    return Pkey(test::OpenSslSm2PublicKey(point.data(), point.size()));
  }
  u32 Handle(u32 keyType) {
    u32 h = 0;
    EXPECT_EQ(M().ObrGetAsymKeyHandle(cont_, keyType, &h), 0u);
    return h;
  }
  Bytes Sign(u32 hKey, const Bytes& data) {
    // The first call, with a null buffer, asks for the length; the second signs into a buffer of
    // that size and may store a new length.
    u32 len = 0;
    EXPECT_EQ(M().ObrSign(hKey, data.data(), static_cast<u32>(data.size()), nullptr, &len), 0u);
    Bytes sig(len);
    EXPECT_EQ(M().ObrSign(hKey, data.data(), static_cast<u32>(data.size()), sig.data(), &len), 0u);
    sig.resize(len);
    return sig;
  }
  // Expects success in any case, so rc only hands out the code in addition. A failed call returns
  // an empty vector and not stale buffer content.
  Bytes Decrypt(u32 hKey, const Bytes& in, u32* rc = nullptr) {
    Bytes out(512);
    u32 len = 512;
    const u32 r = M().ObrDecrypt(hKey, in.data(), static_cast<u32>(in.size()), out.data(), &len,
                                 OBR_CRYPT_COMPLETE);
    if (rc) *rc = r;
    EXPECT_EQ(r, 0u);
    out.resize(r == 0 ? len : 0);
    return out;
  }
  Bytes Encrypt(u32 hKey, const Bytes& in) {
    Bytes out(1024);
    u32 len = 1024;
    EXPECT_EQ(M().ObrEncrypt(hKey, in.data(), static_cast<u32>(in.size()), out.data(), &len,
                             OBR_CRYPT_COMPLETE),
              0u);
    out.resize(len);
    return out;
  }

  std::unique_ptr<TempDir> store_;
  std::unique_ptr<FreshLibrary> lib_;
  platform::ModuleHandle driver_ = nullptr;
  SoftTokenControlTable ctl_{};
  u32 app_ = 0, cont_ = 0;
};

const Bytes kMessage = {'t', 'o', 'k', 'e', 'n', ' ', 'p', 'e', 'e', 'r', 's'};

TEST_F(Peers, OpenSslVerifiesTokenRsaSignaturesAndEncryptsToTheToken) {
  for (u32 alg : {ASYM_ALG_RSA1024, ASYM_ALG_RSA2048}) {
    SCOPED_TRACE(alg);
    u32 pub = 0, pri = 0;
    ASSERT_EQ(M().ObrAsymGenKey(cont_, &pub, &pri, alg, OBR_GEN_SIGN), 0u);
    Pkey key = RsaFromBlob(ReadPubKey(OBR_KEY_SIGN_PUBLIC));
    ASSERT_NE(key, nullptr);
    // The token is handed a finished DigestInfo. EVP_DigestVerify below starts from the message
    // and builds the same structure itself, so it accepts the signature only if the token signed
    // these bytes under PKCS #1 v1.5 padding.
    const Bytes sig = Sign(pri, DigestInfo(Sha256(kMessage)));
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(md, sig.data(), sig.size(), kMessage.data(), kMessage.size()), 1);
    EVP_MD_CTX_free(md);

    // PKCS #1 v1.5 encryption by OpenSSL, decrypted by the token.
    Ctx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    // Room on input, actual size on output: 128 bytes for RSA 1024 and 256 for RSA 2048.
    std::size_t len = 512;
    Bytes cipher(len);
    ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), cipher.data(), &len, kMessage.data(), kMessage.size()), 1);
    cipher.resize(len);
    EXPECT_EQ(Decrypt(pri, cipher), kMessage);
  }
}

TEST_F(Peers, OpenSslVerifiesTokenSm2SignaturesAndEncryptsToTheToken) {
  u32 pub = 0, pri = 0;
  ASSERT_EQ(M().ObrAsymGenKey(cont_, &pub, &pri, ASYM_ALG_ECC, OBR_GEN_SIGN), 0u);
  const Bytes blob = ReadPubKey(OBR_KEY_SIGN_PUBLIC);
  ASSERT_EQ(blob.size(), 72u);
  Pkey key = Sm2FromBlob(blob);
  ASSERT_NE(key, nullptr);
  const Bytes digest = Sha256(kMessage);
  // The vector from Sign is a temporary that lives to the end of this statement, long enough for
  // the pointer into it.
  const Bytes der = test::OpenSslSm2SignatureDer(Sign(pri, digest).data());
  Ctx v(EVP_PKEY_CTX_new(key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_verify_init(v.get()), 1);
  // EVP_PKEY_verify takes the 32 bytes as the final digest. No SM2 user identifier is hashed in,
  // and the token has to sign the digest in the same plain way.
  EXPECT_EQ(EVP_PKEY_verify(v.get(), der.data(), der.size(), digest.data(), digest.size()), 1);

  Ctx e(EVP_PKEY_CTX_new(key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_encrypt_init(e.get()), 1);
  std::size_t len = 0;
  ASSERT_EQ(EVP_PKEY_encrypt(e.get(), nullptr, &len, kMessage.data(), kMessage.size()), 1);
  Bytes cipher(len);
  ASSERT_EQ(EVP_PKEY_encrypt(e.get(), cipher.data(), &len, kMessage.data(), kMessage.size()), 1);
  // The size query gives an upper bound, since the INTEGERs for x and y vary in length; the real
  // length is known only after encryption.
  cipher.resize(len);
  const Bytes parts = Sm2DerToParts(cipher);
  ASSERT_EQ(parts.size(), kMessage.size() + 96);
  EXPECT_EQ(Decrypt(pri, parts), kMessage);
}

TEST_F(Peers, ImportedOpenSslRsaPair) {
  // The bit count is read as a size_t from variable arguments, so the cast is needed: a plain int
  // would have the wrong type there.
  EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  ASSERT_NE(made, nullptr);
  Pkey key(made);
  // The import blob: a first word that is not passed on, then the driver's key-pair record with
  // its numbers left-aligned.
  Bytes blob(4 + sizeof(DrvRsaKeyPairImport), 0);
  DrvRsaKeyPairImport rec;
  std::memset(&rec, 0, sizeof rec);
  // Only the bit length, exponent, modulus and primes are supplied; everything else in the record
  // stays zero.
  rec.m_u4BitLen = 2048;
  const Bytes n = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_N, 256);
  const Bytes p = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, 128);
  const Bytes q = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, 128);
  const Bytes e = BnParam(key.get(), OSSL_PKEY_PARAM_RSA_E, 4);
  std::memcpy(rec.m_u1PublicExponent, e.data(), 4);
  std::memcpy(rec.m_u1Modulus, n.data(), 256);
  std::memcpy(rec.m_u1Prime1, p.data(), 128);
  std::memcpy(rec.m_u1Prime2, q.data(), 128);
  std::memcpy(blob.data() + 4, &rec, sizeof rec);
  ASSERT_EQ(M().ObrImportAsymKey(cont_, blob.data(), static_cast<u32>(blob.size()),
                                 OBR_ASYM_IMPORT_RSA_SIGN),
            0u);
  const u32 pub = Handle(OBR_KEY_SIGN_PUBLIC);

  // OpenSSL's signature opens to the DigestInfo it signed.
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key.get()), 1);
  std::size_t sigLen = 256;
  Bytes sig(sigLen);
  ASSERT_EQ(EVP_DigestSign(md, sig.data(), &sigLen, kMessage.data(), kMessage.size()), 1);
  EVP_MD_CTX_free(md);
  Bytes opened(64);
  u32 len = 64;
  ASSERT_EQ(M().ObrVerifySignature(pub, sig.data(), 256, opened.data(), &len), 0u);
  opened.resize(len);
  EXPECT_EQ(opened, DigestInfo(Sha256(kMessage)));
  sig[100] ^= 1;
  // The call before lowered len to the 51 bytes it stored, so the room is set again before the
  // damaged signature is tried.
  len = 64;
  EXPECT_EQ(M().ObrVerifySignature(pub, sig.data(), 256, opened.data(), &len),
            RC_SIGNATURE_INVALID);

  // What the library encrypts to the public key, OpenSSL decrypts.
  const Bytes cipher = Encrypt(pub, kMessage);
  ASSERT_EQ(cipher.size(), 256u);
  Ctx d(EVP_PKEY_CTX_new(key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_decrypt_init(d.get()), 1);
  EVP_PKEY_CTX_set_rsa_padding(d.get(), RSA_PKCS1_PADDING);
  std::size_t plainLen = 256;
  Bytes plain(plainLen);
  ASSERT_EQ(EVP_PKEY_decrypt(d.get(), plain.data(), &plainLen, cipher.data(), cipher.size()), 1);
  plain.resize(plainLen);
  EXPECT_EQ(plain, kMessage);
}

TEST_F(Peers, ImportedOpenSslSm2Pair) {
  EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  ASSERT_NE(made, nullptr);
  Pkey key(made);
  Bytes point(65);
  std::size_t pointLen = 0;
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                            point.size(), &pointLen),
            1);
  ASSERT_EQ(pointLen, 65u);
  const Bytes d = BnParam(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, 32);
  DrvEccKeyPairImport rec;
  std::memset(&rec, 0, sizeof rec);
  rec.m_u4SignFlag = 1;
  rec.m_PubKey.m_u4BitLen = 256;
  // Here the numbers are aligned on the right, unlike in the RSA record: the first 32 bytes of
  // each field stay zero. In the point, X starts at offset 1 and Y at 33, behind the 0x04 byte.
  std::memcpy(rec.m_PubKey.m_u1XCoordinate + 32, point.data() + 1, 32);
  std::memcpy(rec.m_PubKey.m_u1YCoordinate + 32, point.data() + 33, 32);
  rec.m_PriKey.m_u4BitLen = 256;
  std::memcpy(rec.m_PriKey.m_u1PrivateKey + 32, d.data(), 32);
  Bytes blob(4 + sizeof rec, 0);
  std::memcpy(blob.data() + 4, &rec, sizeof rec);
  ASSERT_EQ(M().ObrImportAsymKey(cont_, blob.data(), static_cast<u32>(blob.size()),
                                 OBR_ASYM_IMPORT_ECC),
            0u);
  const u32 pub = Handle(OBR_KEY_SIGN_PUBLIC);

  const Bytes digest = Sha256(kMessage);
  Ctx s(EVP_PKEY_CTX_new(key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_sign_init(s.get()), 1);
  std::size_t derLen = 0;
  ASSERT_EQ(EVP_PKEY_sign(s.get(), nullptr, &derLen, digest.data(), digest.size()), 1);
  Bytes der(derLen);
  ASSERT_EQ(EVP_PKEY_sign(s.get(), der.data(), &derLen, digest.data(), digest.size()), 1);
  der.resize(derLen);
  Bytes rs = DerToRs(der);
  u32 len = 32;
  // With an SM2 key this buffer carries the digest in, whereas the RSA test gets the recovered
  // DigestInfo out of it.
  Bytes data = digest;
  EXPECT_EQ(M().ObrVerifySignature(pub, rs.data(), 64, data.data(), &len), 0u);
  // Byte 5 lies in r, so one flipped bit there must be enough for a refusal.
  rs[5] ^= 1;
  EXPECT_NE(M().ObrVerifySignature(pub, rs.data(), 64, data.data(), &len), 0u);

  const Bytes parts = Encrypt(pub, kMessage);
  ASSERT_EQ(parts.size(), kMessage.size() + 96);
  const Bytes cipher = Sm2PartsToDer(parts);
  Ctx dc(EVP_PKEY_CTX_new(key.get(), nullptr));
  ASSERT_EQ(EVP_PKEY_decrypt_init(dc.get()), 1);
  std::size_t plainLen = 0;
  ASSERT_EQ(EVP_PKEY_decrypt(dc.get(), nullptr, &plainLen, cipher.data(), cipher.size()), 1);
  Bytes plain(plainLen);
  ASSERT_EQ(EVP_PKEY_decrypt(dc.get(), plain.data(), &plainLen, cipher.data(), cipher.size()), 1);
  plain.resize(plainLen);
  EXPECT_EQ(plain, kMessage);
}

// The software keys' triple DES against OpenSSL's, in both chaining modes.
TEST_F(Peers, SoftTripleDesMatchesOpenSsl) {
  Bytes key(24);
  // The three 8-byte parts differ, so keys used in the wrong order would show: bytes 1, 9 and 17
  // are 0x12, 0x1A and 0x22.
  for (u32 i = 0; i < 24; ++i) key[i] = static_cast<u8>(0x11 * (i % 8) + i);
  const Bytes iv = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes plain(kMessage.begin(), kMessage.begin() + 8);
  Bytes data = plain;
  // The second block is the first one reversed. The 16 bytes are whole blocks, as encryption
  // without padding needs.
  data.insert(data.end(), plain.rbegin(), plain.rend());
  struct Case {
    u32 alg;
    u32 chaining;
    const EVP_CIPHER* cipher;
  } cases[] = {{SYMM_ALG_3DES_3KEY, OBR_CHAIN_ECB, EVP_des_ede3_ecb()},
               {SYMM_ALG_3DES_3KEY, OBR_CHAIN_CBC, EVP_des_ede3_cbc()},
               {SYMM_ALG_3DES_2KEY, OBR_CHAIN_CBC, EVP_des_ede_cbc()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alg * 10 + c.chaining);
    // The two-key case gets the same 24-byte buffer; EVP_des_ede_cbc reads its first 16 bytes and
    // uses the first part again as the third key.
    SymmKeyBlock blk{c.alg, 0, key.data()};
    u32 h = 0;
    ASSERT_EQ(M().ObrImportSymmKey(app_, &blk, sizeof blk, OBR_SYMM_IMPORT_PLAIN, &h), 0u);
    ASSERT_EQ(M().ObrSetSymmKeyParam(h, &c.chaining, 4, OBR_KEYPARAM_CHAINING), 0u);
    ASSERT_EQ(M().ObrSetSymmKeyParam(h, iv.data(), 8, OBR_KEYPARAM_IV), 0u);
    const Bytes ours = Encrypt(h, data);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, c.cipher, nullptr, key.data(), iv.data()), 1);
    // Without padding, EVP_EncryptUpdate puts out both blocks at once, so no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes theirs(32);
    int len = 0;
    ASSERT_EQ(EVP_EncryptUpdate(ctx, theirs.data(), &len, data.data(), static_cast<int>(data.size())), 1);
    theirs.resize(static_cast<std::size_t>(len));
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(M().ObrCloseHandle(h), 0u);
  }
}

}  // namespace
}  // namespace obr::test
