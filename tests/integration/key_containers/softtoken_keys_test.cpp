// Containers, key pairs and certificates through the library and the software token driver, on
// a token in a temporary store: RSA-2048 and SM2 pairs generated on the token, their public keys
// in the library's form, a certificate stored and read back, and everything deleted again.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "softtoken/softtoken_control.h"
#include "support/env.h"
#include "support/fresh_library.h"
#include "support/temp_dir.h"

namespace obr::test {
namespace {

using namespace std::string_literals;

constexpr char kToken[] = "Key-Containers";

// Each test gets its own store directory, library copy and newly created token, so nothing carries
// over from one test to the next. The driver is reached in two ways: through the library, and
// through driver_, which yields the control table that creates the token. Only then can the
// library enumerate it, open its application and log in.
class SoftTokenKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TempDir>("stkeys");
    ASSERT_TRUE(store_->Ok());
    // The variable must name the temporary store before the library and the driver are loaded,
    // otherwise the driver could work on some other store.
    SetEnv(SOFTTOKEN_STORE_ENV, Utf8(store_->File(u"store")));
    FreshLibraryOptions o;
    o.driver = DriverKind::SoftToken;
    lib_ = std::make_unique<FreshLibrary>(o);
    ASSERT_TRUE(lib_->Loaded());
    driver_ = platform::LoadModule(lib_->DriverPath().c_str());
    ASSERT_NE(driver_, nullptr);
    auto get = reinterpret_cast<SoftTokenGetControlFn>(
        platform::FindSymbol(driver_, SOFTTOKEN_CONTROL_EXPORT));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(&ctl_), 0u);
    SoftTokenCreateParams p;
    // Fields not set below stay zero. No application or PIN is named, and the login further down
    // relies on the token coming with SOFTTOKEN_DEFAULT_APP and SOFTTOKEN_DEFAULT_USER_PIN.
    std::memset(&p, 0, sizeof p);
    p.m_u4Size = sizeof p;
    p.m_szName = kToken;
    p.m_u4KdfIterations = 1000;
    ASSERT_EQ(ctl_.Create(nullptr, &p), 0u);
    // A null list asks for the count alone. The single token found here is the port 1 that
    // ObrOpenApp takes.
    u32 count = 0;
    ASSERT_EQ(M().ObrEnumDev(nullptr, &count), 0u);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(M().ObrOpenApp(1, SOFTTOKEN_DEFAULT_APP, &app_), 0u);
    ASSERT_EQ(M().ObrVerifyPin(app_, SOFTTOKEN_DEFAULT_USER_PIN, 6, OBR_PIN_USER), 0u);
  }
  // GoogleTest calls this even when an assertion in SetUp failed, hence the null check on driver_.
  // The library goes first, then the test's own hold on the driver, and the directory last, once
  // nothing loaded should still be using it.
  void TearDown() override {
    lib_.reset();
    if (driver_ != nullptr) platform::FreeModule(driver_);
    SetEnv(SOFTTOKEN_STORE_ENV, "");
    store_.reset();
  }
  ObrFunctionList& M() { return lib_->Main(); }

  // Returns the raw name list: each name ends in a zero byte and one more zero ends the list. The
  // first call gives the length; the 0xEE filler would show up in the result if the library
  // counted bytes it had not written.
  std::string Containers() {
    u32 length = 0;
    EXPECT_EQ(M().ObrEnumContainer(app_, nullptr, &length), 0u);
    std::string out(length, '\xEE');
    EXPECT_EQ(M().ObrEnumContainer(app_, out.data(), &length), 0u);
    out.resize(length);
    return out;
  }
  // A function that returns a value cannot use ASSERT_*, so a failure is recorded and the handle
  // comes back as 0 for the caller to notice.
  u32 Open(const char* name) {
    u32 h = 0;
    EXPECT_EQ(M().ObrCreateContainer(app_, name, 0), 0u);
    EXPECT_EQ(M().ObrOpenContainer(app_, name, &h), 0u);
    return h;
  }
  // The record is filled with 0xEE first, so a field the library leaves alone cannot pass for a
  // zero it wrote.
  ContainerAttrRecord Attr(u32 h) {
    ContainerAttrRecord a;
    std::memset(&a, 0xEE, sizeof a);
    EXPECT_EQ(M().ObrGetContainerAttr(h, &a), 0u);
    return a;
  }
  // The length query may answer more than the read delivers, so the vector is cut to the second
  // length. For an SM2 key that is 132 bytes asked and 72 returned.
  std::vector<u8> PubKey(u32 h, u32 flag) {
    u32 length = 0;
    EXPECT_EQ(M().ObrReadPubKey(h, nullptr, &length, flag), 0u);
    std::vector<u8> out(length);
    EXPECT_EQ(M().ObrReadPubKey(h, out.data(), &length, flag), 0u);
    out.resize(length);
    return out;
  }
  // Reads a word in the machine's byte order; a vector too short for it gives 0 rather than a read
  // past its end.
  static u32 WordAt(const std::vector<u8>& v, std::size_t at) {
    u32 w = 0;
    if (at + 4 <= v.size()) std::memcpy(&w, v.data() + at, 4);
    return w;
  }

  std::unique_ptr<TempDir> store_;
  std::unique_ptr<FreshLibrary> lib_;
  platform::ModuleHandle driver_ = nullptr;
  SoftTokenControlTable ctl_{};
  u32 app_ = 0;
};

TEST_F(SoftTokenKeys, Rsa2048SignaturePairWithItsCertificate) {
  const u32 h = Open("RSA");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(Containers(), "RSA\0\0"s);
  ContainerAttrRecord a = Attr(h);
  EXPECT_STREQ(a.m_szContainerName, "RSA");
  EXPECT_EQ(a.m_u1HasSignKey, 0);
  u32 key = 0;
  // The container exists but is still empty, so the handle request must report a missing key.
  EXPECT_EQ(M().ObrGetAsymKeyHandle(h, OBR_KEY_SIGN_PRIVATE, &key), RC_KEY_NOT_FOUND);

  u32 pub = 0, pri = 0;
  ASSERT_EQ(M().ObrAsymGenKey(h, &pub, &pri, ASYM_ALG_RSA2048, OBR_GEN_SIGN), 0u);
  EXPECT_NE(pub, 0u);
  EXPECT_NE(pri, 0u);
  a = Attr(h);
  EXPECT_EQ(a.m_u4SignAlgID, ASYM_ALG_RSA2048);
  EXPECT_EQ(a.m_u4ExchAlgID, 0u);
  EXPECT_EQ(a.m_u1HasSignKey, 1);
  EXPECT_EQ(a.m_u1HasExchKey, 0);

  u32 length = 0;
  EXPECT_EQ(M().ObrReadPubKey(h, nullptr, &length, OBR_KEY_SIGN_PUBLIC), 0u);
  // 268 is two 4-byte words (algorithm and bit length), a 4-byte exponent and a 256-byte modulus.
  // The modulus therefore runs from byte 12 to byte 267.
  EXPECT_EQ(length, 268u);
  const std::vector<u8> blob = PubKey(h, OBR_KEY_SIGN_PUBLIC);
  ASSERT_EQ(blob.size(), 268u);
  EXPECT_EQ(WordAt(blob, 0), ASYM_ALG_RSA2048);
  EXPECT_EQ(WordAt(blob, 4), 2048u);
  // The exponent is stored high byte first: 00 01 00 01 is 65537.
  EXPECT_EQ(std::vector<u8>(blob.begin() + 8, blob.begin() + 12), (std::vector<u8>{0, 1, 0, 1}));
  EXPECT_GE(blob[12], 0x80) << "the modulus's top bit stands first";
  EXPECT_EQ(blob[267] & 1, 1) << "an RSA modulus is odd";
  EXPECT_EQ(M().ObrReadPubKey(h, nullptr, &length, OBR_KEY_EXCH_PUBLIC), RC_KEY_NOT_FOUND);
  EXPECT_EQ(M().ObrGetAsymKeyHandle(h, OBR_KEY_SIGN_PUBLIC, &key), 0u);
  EXPECT_EQ(M().ObrGetAsymKeyHandle(h, OBR_KEY_EXCH_PUBLIC, &key), RC_KEY_NOT_FOUND);

  std::vector<u8> cert(700);
  // Only the first byte, the ASN.1 SEQUENCE tag, resembles a certificate. The rest is a pattern
  // that exposes shifted or lost bytes, so the test needs the data stored without being parsed.
  for (std::size_t i = 0; i < cert.size(); ++i) cert[i] = static_cast<u8>(i * 13);
  cert[0] = 0x30;
  ASSERT_EQ(M().ObrWriteCert(h, cert.data(), static_cast<u32>(cert.size()), OBR_CERT_SIGN), 0u);
  length = 0;
  ASSERT_EQ(M().ObrReadCert(h, nullptr, &length, OBR_CERT_SIGN), 0u);
  ASSERT_EQ(length, cert.size());
  std::vector<u8> back(length);
  ASSERT_EQ(M().ObrReadCert(h, back.data(), &length, OBR_CERT_SIGN), 0u);
  EXPECT_EQ(back, cert);
  EXPECT_EQ(Attr(h).m_u4SignCertStored, 1u);
  EXPECT_EQ(M().ObrDeleteCert(h, OBR_CERT_SIGN), 0u);
  EXPECT_EQ(M().ObrReadCert(h, nullptr, &length, OBR_CERT_SIGN), SAR_CERTNOTFOUNTERR);

  // Naming the public half removes the whole pair, as the cleared m_u1HasSignKey shows.
  EXPECT_EQ(M().ObrDeleteAsymKey(h, OBR_KEY_SIGN_PUBLIC), 0u);
  EXPECT_EQ(Attr(h).m_u1HasSignKey, 0);
  EXPECT_EQ(M().ObrDeleteAsymKey(h, OBR_KEY_SIGN_PUBLIC), 0u) << "a pair not there is deleted";
  EXPECT_EQ(M().ObrDeleteContainer(app_, "RSA"), 0u);
  EXPECT_EQ(Containers(), std::string(1, '\0') + '\0');
}

TEST_F(SoftTokenKeys, Sm2ExchangePairBesideAnRsaContainer) {
  const u32 rsa = Open("RSA");
  const u32 sm2 = Open("SM2");
  EXPECT_EQ(Containers(), "RSA\0SM2\0\0"s);
  ASSERT_EQ(M().ObrAsymGenKey(rsa, nullptr, nullptr, ASYM_ALG_RSA1024, OBR_GEN_EXCHANGE), 0u);
  // Flag 3 makes the exchange pair, as 1 does.
  ASSERT_EQ(M().ObrAsymGenKey(sm2, nullptr, nullptr, ASYM_ALG_ECC, 3), 0u);
  // This container has no signing pair yet, so the refusal comes from its RSA exchange pair and
  // not from an occupied place.
  EXPECT_EQ(M().ObrAsymGenKey(rsa, nullptr, nullptr, ASYM_ALG_ECC, OBR_GEN_SIGN),
            SAR_KEYINFOTYPEERR)
      << "one family per container";

  const ContainerAttrRecord a = Attr(sm2);
  // The RSA test saw 0 for the kind of key that was absent. Here both algorithm words are set with
  // only an exchange pair present, so the m_u1Has fields tell which pairs exist.
  EXPECT_EQ(a.m_u4SignAlgID, ASYM_ALG_ECC) << "both words for an elliptic-curve container";
  EXPECT_EQ(a.m_u4ExchAlgID, ASYM_ALG_ECC);
  EXPECT_EQ(a.m_u1HasSignKey, 0);
  EXPECT_EQ(a.m_u1HasExchKey, 1);

  u32 length = 0;
  EXPECT_EQ(M().ObrReadPubKey(sm2, nullptr, &length, OBR_KEY_EXCH_PUBLIC), 0u);
  EXPECT_EQ(length, 132u) << "the driver's blob length";
  const std::vector<u8> point = PubKey(sm2, OBR_KEY_EXCH_PUBLIC);
  // Two words and two 32-byte coordinates: 8 + 64 = 72.
  ASSERT_EQ(point.size(), 72u);
  EXPECT_EQ(WordAt(point, 0), ASYM_ALG_ECC);
  EXPECT_EQ(WordAt(point, 4), 256u);
  EXPECT_NE(std::vector<u8>(point.begin() + 8, point.end()), std::vector<u8>(64, 0));

  const std::vector<u8> rsaKey = PubKey(rsa, OBR_KEY_EXCH_PUBLIC);
  // The same layout as for RSA-2048 with a 128-byte modulus: 8 + 4 + 128 = 140.
  ASSERT_EQ(rsaKey.size(), 140u);
  EXPECT_EQ(WordAt(rsaKey, 0), ASYM_ALG_RSA1024);
  EXPECT_GE(rsaKey[12], 0x80);

  u32 key = 0;
  EXPECT_EQ(M().ObrGetAsymKeyHandle(sm2, OBR_KEY_EXCH_PRIVATE, &key), 0u);
  // A flag that names no key is a bad argument, unlike a valid flag whose key is absent, which
  // gives RC_KEY_NOT_FOUND.
  EXPECT_EQ(M().ObrGetAsymKeyHandle(sm2, 16, &key), RC_BAD_ARGUMENT);
  // Both containers are deleted while the handles from Open are still open.
  EXPECT_EQ(M().ObrDeleteContainer(app_, "SM2"), 0u);
  EXPECT_EQ(M().ObrDeleteContainer(app_, "RSA"), 0u);
  EXPECT_EQ(Containers(), std::string(1, '\0') + '\0');
}

}  // namespace
}  // namespace obr::test
