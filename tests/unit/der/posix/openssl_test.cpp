// Round trips against the openssl command-line tool: fresh keys, signatures and SM2 ciphertexts
// made by OpenSSL are read by this module, and what it writes back equals OpenSSL's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/formats.h"
#include "der/keys.h"
#include "der/pem.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace obr::der {
namespace {

using test::RunProcess;
using test::TempDir;
using test::Utf8;

class OpenSslRoundTrip : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return Utf8(dir_.File(test::Utf16(name))); }
  // Runs openssl with `args`; the test fails when it does.
  void OpenSsl(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "/usr/bin/openssl");
    const test::ProcessResult r = RunProcess(args, {}, input);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::vector<u8> Read(const char* name) {
    std::vector<u8> bytes;
    EXPECT_TRUE(test::ReadFileBytes(dir_.File(test::Utf16(name)), bytes)) << name;
    return bytes;
  }
  SecretBytes PemFile(const char* name) {
    const std::vector<u8> text = Read(name);
    std::vector<PemBlock> blocks;
    EXPECT_TRUE(PemDecode(std::string(text.begin(), text.end()), &blocks));
    return blocks.empty() ? SecretBytes() : blocks.back().der;
  }
  TempDir dir_{"der"};
};

TEST_F(OpenSslRoundTrip, FreshKeysInEveryForm) {
  struct Case {
    std::vector<std::string> gen;
    KeyType type;
    std::size_t bits;
  } cases[] = {
      {{"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}, KeyType::kRsa, 1024},
      {{"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}, KeyType::kRsa, 2048},
      {{"genpkey", "-algorithm", "SM2"}, KeyType::kSm2, 256},
      {{"ecparam", "-name", "SM2", "-genkey", "-noout"}, KeyType::kSm2, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gen[1] + " " + c.gen.back());
    std::vector<std::string> gen = c.gen;
    gen.insert(gen.end(), {"-out", Path("key.pem")});
    OpenSsl(gen);
    OpenSsl({"pkey", "-in", Path("key.pem"), "-out", Path("pkcs8.pem")});
    // OpenSSL 3.0's pkey writes no traditional SM2 key; its ec command does.
    if (c.type == KeyType::kRsa) {
      OpenSsl({"pkey", "-in", Path("key.pem"), "-traditional", "-out", Path("trad.pem")});
    } else {
      OpenSsl({"ec", "-in", Path("key.pem"), "-out", Path("trad.pem")});
    }
    OpenSsl({"pkey", "-in", Path("key.pem"), "-pubout", "-outform", "DER", "-out", Path("pub.der")});
    const std::vector<u8> spki = Read("pub.der");
    for (const char* form : {"pkcs8.pem", "trad.pem"}) {
      SCOPED_TRACE(form);
      PrivateKey key;
      ASSERT_EQ(ParsePrivateKey(PemFile(form), &key), Error::kOk);
      ASSERT_EQ(key.type, c.type);
      PublicKey pub;
      pub.type = key.type;
      if (c.type == KeyType::kRsa) {
        EXPECT_EQ(key.rsa.Bits(), c.bits);
        pub.rsa.n.assign(key.rsa.n.begin(), key.rsa.n.end());
        pub.rsa.e.assign(key.rsa.e.begin(), key.rsa.e.end());
      } else {
        ASSERT_TRUE(key.sm2.hasPublic);
        EXPECT_EQ(key.sm2.d.size(), kSm2Bytes);
        pub.sm2 = key.sm2.pub;
      }
      EXPECT_EQ(SubjectPublicKeyInfo(pub), spki) << "our SubjectPublicKeyInfo is OpenSSL's";
    }
    PublicKey parsed;
    EXPECT_EQ(ParseSubjectPublicKeyInfo(spki, &parsed), Error::kOk);
  }
}

TEST_F(OpenSslRoundTrip, Sm2SignaturesAndCiphertexts) {
  OpenSsl({"genpkey", "-algorithm", "SM2", "-out", Path("key.pem")});
  OpenSsl({"pkey", "-in", Path("key.pem"), "-pubout", "-out", Path("pub.pem")});
  // Many runs: now and then r, s, x or y is short, and y often needs its sign byte.
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    OpenSsl({"pkeyutl", "-sign", "-rawin", "-digest", "sm3", "-inkey", Path("key.pem"), "-in",
             Path("key.pem"), "-out", Path("sig.der")});
    const std::vector<u8> sig = Read("sig.der");
    std::array<u8, 2 * kSm2Bytes> rs;
    ASSERT_EQ(EcSignatureFromDer(sig, &rs), Error::kOk);
    EXPECT_EQ(EcSignatureToDer(rs), sig);

    OpenSsl({"pkeyutl", "-encrypt", "-pubin", "-inkey", Path("pub.pem"), "-in", Path("pub.pem"),
             "-out", Path("ct.der")});
    const std::vector<u8> ct = Read("ct.der");
    Sm2Ciphertext c;
    ASSERT_EQ(ParseSm2Ciphertext(ct, &c), Error::kOk);
    EXPECT_EQ(c.cipher.size(), Read("pub.pem").size());
    EXPECT_EQ(Sm2CiphertextToDer(c), ct);
  }
}

}  // namespace
}  // namespace obr::der
