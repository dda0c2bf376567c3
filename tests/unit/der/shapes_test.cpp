// Keys, signatures, DigestInfo, SM2 ciphertexts and certificates: OpenSSL's encodings of the
// fixtures read to the numbers OpenSSL shows, our encodings equal OpenSSL's byte for byte, and
// hostile variants (every truncation, wrong algorithm, wrong curve) are refused without a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/certificate.h"
#include "der/formats.h"
#include "der/keys.h"
#include "der/pem.h"
#include "fixtures.h"
#include "support/hex_text.h"

namespace obr::der {
namespace {

using test::FromHex;

SecretBytes Der(const char* pem) {
  std::vector<PemBlock> blocks;
  EXPECT_TRUE(PemDecode(pem, &blocks));
  EXPECT_EQ(blocks.size(), 1u);
  return blocks.empty() ? SecretBytes() : blocks[0].der;
}

template <class V>
std::string Hex(const V& v) {
  return hex::ToText(v.data(), v.size());
}

TEST(DerKeys, RsaPrivateKeyInBothForms) {
  for (const char* pem : {fixture::kRsaPkcs8, fixture::kRsaTraditional}) {
    const SecretBytes der = Der(pem);
    PrivateKey key;
    ASSERT_EQ(ParsePrivateKey(der, &key), Error::kOk);
    ASSERT_EQ(key.type, KeyType::kRsa);
    EXPECT_EQ(Hex(key.rsa.n), fixture::kRsaN);
    EXPECT_EQ(Hex(key.rsa.e), "010001");
    EXPECT_EQ(Hex(key.rsa.d), fixture::kRsaD);
    EXPECT_EQ(Hex(key.rsa.p), fixture::kRsaP);
    EXPECT_EQ(Hex(key.rsa.q), fixture::kRsaQ);
    EXPECT_EQ(Hex(key.rsa.dp), fixture::kRsaDp);
    EXPECT_EQ(Hex(key.rsa.dq), fixture::kRsaDq);
    EXPECT_EQ(Hex(key.rsa.qinv), fixture::kRsaQinv);
    EXPECT_EQ(key.rsa.Bits(), 512u);
  }
}

TEST(DerKeys, Sm2PrivateKeyInBothForms) {
  for (const char* pem : {fixture::kSm2Pkcs8, fixture::kSm2Sec1}) {
    const SecretBytes der = Der(pem);
    PrivateKey key;
    ASSERT_EQ(ParsePrivateKey(der, &key), Error::kOk);
    ASSERT_EQ(key.type, KeyType::kSm2);
    EXPECT_EQ(Hex(key.sm2.d), fixture::kSm2D);
    ASSERT_TRUE(key.sm2.hasPublic);
    EXPECT_EQ("04" + Hex(key.sm2.pub.x) + Hex(key.sm2.pub.y), fixture::kSm2Point);
  }
}

TEST(DerKeys, PublicKeysEncodeAsOpenSslWritesThem) {
  PublicKey rsa;
  rsa.type = KeyType::kRsa;
  rsa.rsa.n = FromHex(fixture::kRsaN);
  rsa.rsa.e = FromHex("010001");
  PublicKey sm2;
  sm2.type = KeyType::kSm2;
  const std::vector<u8> point = FromHex(fixture::kSm2Point);
  std::copy(point.begin() + 1, point.begin() + 33, sm2.sm2.x.begin());
  std::copy(point.begin() + 33, point.end(), sm2.sm2.y.begin());
  struct Case {
    const PublicKey& key;
    const char* pem;
  } cases[] = {{rsa, fixture::kRsaPublic}, {sm2, fixture::kSm2Public}};
  for (const Case& c : cases) {
    const SecretBytes openssl = Der(c.pem);
    const Bytes ours = SubjectPublicKeyInfo(c.key);
    EXPECT_EQ(Hex(ours), Hex(openssl));
    PublicKey back;
    ASSERT_EQ(ParseSubjectPublicKeyInfo(openssl, &back), Error::kOk);
    EXPECT_EQ(back.type, c.key.type);
    EXPECT_EQ(Hex(back.rsa.n), Hex(c.key.rsa.n));
    EXPECT_EQ(Hex(back.sm2.x) + Hex(back.sm2.y), Hex(c.key.sm2.x) + Hex(c.key.sm2.y));
  }
  const std::string pem = std::string(PemEncode(kPemPublicKey, SubjectPublicKeyInfo(sm2)).c_str());
  EXPECT_EQ(pem, fixture::kSm2Public);
}

TEST(DerKeys, RefusesKeysOfOtherKindsAndForms) {
  // The SM2 SubjectPublicKeyInfo with one byte of its curve OID changed: P-256 is 2A8648CE3D030107.
  const std::string sm2 = Hex(Der(fixture::kSm2Public));
  std::string otherCurve = sm2;
  otherCurve.replace(otherCurve.find("2A811CCF5501822D"), 16, "2A8648CE3D030107");
  std::string compressed = sm2;
  compressed.replace(compressed.find("034200" "04"), 8, "03420002");
  struct Case {
    std::string hex;
    Error expected;
    const char* why;
  } cases[] = {
      {otherCurve, Error::kUnsupported, "EC key on another curve"},
      {compressed, Error::kUnsupported, "compressed point"},
      {sm2 + "00", Error::kMalformed, "a byte after the key"},
      {"3000", Error::kMalformed, "empty SEQUENCE"},
      {"300D06092A864886F70D0101010500", Error::kMalformed, "algorithm without a key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PublicKey key;
    EXPECT_EQ(ParseSubjectPublicKeyInfo(FromHex(c.hex), &key), c.expected);
  }
  // A certificate or a public key is no private key; an encrypted one is said to be so.
  PrivateKey priv;
  EXPECT_NE(ParsePrivateKey(Der(fixture::kRsaCertificate), &priv), Error::kOk);
  EXPECT_NE(ParsePrivateKey(Der(fixture::kRsaPublic), &priv), Error::kOk);
  EXPECT_EQ(ParsePrivateKey(FromHex("300D300706032A03040500040201FF"), &priv), Error::kEncrypted);
  // RSAPrivateKey version 1 carries more than two primes.
  std::string multi = Hex(Der(fixture::kRsaTraditional));
  multi.replace(multi.find("020100"), 6, "020101");
  EXPECT_EQ(ParsePrivateKey(FromHex(multi), &priv), Error::kUnsupported);
}

TEST(DerKeys, CurveParametersAndPointsAsTokenInterfacesHoldThem) {
  EXPECT_EQ(Hex(Sm2CurveParameters()), "06082A811CCF5501822D");
  Sm2PublicKey key;
  const std::vector<u8> point = FromHex(fixture::kSm2Point);
  std::copy(point.begin() + 1, point.begin() + 33, key.x.begin());
  std::copy(point.begin() + 33, point.end(), key.y.begin());
  const Bytes wrapped = Sm2PointOctetString(key);
  EXPECT_EQ(Hex(wrapped), std::string("0441") + fixture::kSm2Point);
  for (const Bytes& in : {wrapped, Bytes(point.begin(), point.end())}) {
    Sm2PublicKey back;
    ASSERT_EQ(ParseSm2Point(in, &back), Error::kOk);
    EXPECT_EQ(back.x, key.x);
    EXPECT_EQ(back.y, key.y);
  }
  Sm2PublicKey out;
  EXPECT_NE(ParseSm2Point(FromHex("0421" "02" + std::string(64, '1')), &out), Error::kOk) << "compressed";
  EXPECT_NE(ParseSm2Point(Bytes(wrapped.begin(), wrapped.end() - 1), &out), Error::kOk) << "cut";
  RsaPublicKey rsa;
  rsa.n = FromHex(fixture::kRsaN);
  rsa.e = FromHex("010001");
  RsaPublicKey rsaBack;
  ASSERT_EQ(ParseRsaPublicKey(RsaPublicKeyDer(rsa), &rsaBack), Error::kOk);
  EXPECT_EQ(rsaBack.n, rsa.n);
}

TEST(DerShapes, EveryTruncationIsRefused) {
  for (const char* pem : {fixture::kRsaPkcs8, fixture::kRsaTraditional, fixture::kSm2Pkcs8,
                          fixture::kSm2Sec1, fixture::kRsaPublic, fixture::kSm2Public,
                          fixture::kRsaCertificate}) {
    const SecretBytes der = Der(pem);
    for (std::size_t n = 0; n < der.size(); ++n) {
      const View cut(der.data(), n);
      PrivateKey priv;
      PublicKey pub;
      CertificateFields cert;
      EXPECT_NE(ParsePrivateKey(cut, &priv), Error::kOk) << n;
      EXPECT_NE(ParseSubjectPublicKeyInfo(cut, &pub), Error::kOk) << n;
      EXPECT_NE(ParseCertificate(cut, &cert), Error::kOk) << n;
      EXPECT_FALSE(WellFormed(cut)) << n;
    }
  }
}

TEST(DerShapes, CertificateOuterFields) {
  const SecretBytes der = Der(fixture::kRsaCertificate);
  CertificateFields f;
  ASSERT_EQ(ParseCertificate(der, &f), Error::kOk);
  EXPECT_EQ(Hex(f.subject), Hex(f.issuer)) << "self-signed";
  EXPECT_NE(Hex(f.subject).find(hex::ToText("fixture", 7)), std::string::npos);
  EXPECT_EQ(f.serial.size(), 20u);
  PublicKey key;
  ASSERT_EQ(ParseSubjectPublicKeyInfo(f.subjectPublicKeyInfo, &key), Error::kOk);
  EXPECT_EQ(Hex(key.rsa.n), fixture::kRsaN);
  EXPECT_EQ(f.tbs.data(), der.data() + 4);
  EXPECT_EQ(ParseCertificate(Der(fixture::kRsaPublic), &f), Error::kMalformed);
}

TEST(DerShapes, EcSignaturesBothWays) {
  const std::string zeros31 = std::string(62, '0');
  struct Case {
    std::string rs, der;
  } cases[] = {
      // r with its top bit set takes a sign byte; s with leading zeros is written short.
      {"80" + std::string(62, '1') + "0000" + std::string(60, '2'),
       "3043022100" "80" + std::string(62, '1') + "021E" + std::string(60, '2')},
      {zeros31 + "01" + zeros31 + "02", "3006020101020102"},
  };
  for (const Case& c : cases) {
    std::array<u8, 64> rs;
    const std::vector<u8> raw = FromHex(c.rs);
    std::copy(raw.begin(), raw.end(), rs.begin());
    EXPECT_EQ(Hex(EcSignatureToDer(rs)), c.der);
    std::array<u8, 64> back{};
    ASSERT_EQ(EcSignatureFromDer(FromHex(c.der), &back), Error::kOk);
    EXPECT_EQ(Hex(back), c.rs);
  }
  std::array<u8, 64> rs;
  for (const char* bad : {"3006020100020102", "300602010102", "3024022101" "0000000000000000000000000000000000000000000000000000000000000000" "020101",
                          "30060201FF020101", "3007020101020102" "00"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(EcSignatureFromDer(FromHex(bad), &rs), Error::kOk);
  }
}

TEST(DerShapes, DigestInfoKnownPrefixes) {
  struct Case {
    DigestAlgorithm alg;
    const char* prefix;
  } cases[] = {{DigestAlgorithm::kSha1, "3021300906052B0E03021A05000414"},
               {DigestAlgorithm::kSha256, "3031300D060960864801650304020105000420"}};
  for (const Case& c : cases) {
    const std::vector<u8> digest(DigestSize(c.alg), 0xA5);
    const Bytes info = DigestInfo(c.alg, digest);
    EXPECT_EQ(Hex(info), c.prefix + Hex(digest));
    DigestAlgorithm alg;
    View d;
    ASSERT_EQ(ParseDigestInfo(info, &alg, &d), Error::kOk);
    EXPECT_EQ(alg, c.alg);
    EXPECT_EQ(Hex(d), Hex(digest));
    EXPECT_TRUE(DigestInfo(c.alg, std::vector<u8>(5)).empty()) << "a digest of the wrong size";
  }
}

// A SEQUENCE around hexadecimal contents.
std::string Seq(const std::string& body) {
  u8 len[9];
  const std::size_t n = Writer::EncodeLength(body.size() / 2, len);
  return "30" + hex::ToText(len, n) + body;
}

TEST(DerShapes, Sm2CiphertextPadsAndStripsTheCoordinates) {
  const std::string x31 = std::string(62, '7');          // a short x, as OpenSSL writes 1 in 256
  const std::string y33 = "00" "9" + std::string(63, '1');  // y with its sign byte
  const std::string hash = std::string(64, 'C');
  const std::string der = Seq("021F" + x31 + "0221" + y33 + "0420" + hash + "0403" "ABCDEF");
  Sm2Ciphertext c;
  ASSERT_EQ(ParseSm2Ciphertext(FromHex(der), &c), Error::kOk);
  EXPECT_EQ(Hex(c.x), "00" + x31);
  EXPECT_EQ(Hex(c.y), y33.substr(2));
  EXPECT_EQ(Hex(c.hash), hash);
  EXPECT_EQ(Hex(c.cipher), "ABCDEF");
  EXPECT_EQ(Hex(Sm2CiphertextToDer(c)), der) << "written back in the shortest form";

  struct Bad {
    std::string der;
    const char* why;
  } bad[] = {
      {Seq("021F" + x31 + "0221" + y33 + "041F" + hash.substr(2) + "0403ABCDEF"), "C3 of 31 bytes"},
      {Seq("021F" + x31 + "0221" + y33 + "0420" + hash + "0400"), "empty C2"},
      {Seq("021F" + x31 + "0221" + y33 + "0420" + hash + "0403ABCDEF" "0500"),
       "an element after C2"},
      {Seq("0221" "01" + x31 + "01" + "0221" + y33 + "0420" + hash + "0403ABCDEF"),
       "x of 33 significant bytes"},
      {Seq("021F" + x31 + "0221" + y33 + "0420" + hash + "0403ABCDEF") + "00",
       "a byte after the SEQUENCE"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.why);
    Sm2Ciphertext out;
    EXPECT_EQ(ParseSm2Ciphertext(FromHex(b.der), &out), Error::kMalformed);
  }
}

}  // namespace
}  // namespace obr::der
