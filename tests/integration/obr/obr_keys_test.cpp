// obr container, key and cert on a virtual token, driven as a user drives them: PINs from files,
// keys and certificates from PEM and DER files, every result checked in what obr printed (the
// exported public keys read back with the DER module) and in its exit status. The checks with the
// openssl tool are in posix/obr_keys_openssl_test.cpp.
#include <gtest/gtest.h>

#include "der/certificate.h"
#include "der/keys.h"
#include "der/pem.h"
#include "support/hex_text.h"
#include "token_fixture.h"
#include "unit/der/fixtures.h"

namespace obr::test {
namespace {

template <class V>
std::string ToHexText(const V& v) {
  return UpperHex(v.data(), v.size());
}

class ObrKeys : public ObrToken {
 protected:
  void Create(const std::string& container) {
    const ProcessResult r = Run({"container", "create", port_, "DEFAULT", container, "--pin-file", user_});
    ASSERT_EQ(r.status, 0) << Printed(r);
  }
  // The public key `obr key export` prints, read with the DER module.
  der::PublicKey Exported(const std::string& container, const std::string& usage = "--sign") {
    const ProcessResult r = Run({"key", "export", port_, "DEFAULT", container, usage});
    EXPECT_EQ(r.status, 0) << Printed(r);
    std::vector<der::PemBlock> blocks;
    EXPECT_TRUE(der::PemDecode(r.out, &blocks)) << r.out;
    der::PublicKey key;
    EXPECT_EQ(blocks.size(), 1u) << r.out;
    if (blocks.size() != 1) return key;
    EXPECT_EQ(blocks[0].label, "PUBLIC KEY");
    EXPECT_EQ(der::ParseSubjectPublicKeyInfo(blocks[0].der, &key), der::Error::kOk);
    return key;
  }
};

TEST_F(ObrKeys, ContainersAreCreatedDescribedAndDeleted) {
  ProcessResult r = Run({"container", "list", port_, "DEFAULT"});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_TRUE(Contains(r.out, "no containers")) << Printed(r);
  // Without a PIN and without a terminal to ask on, obr says how to give one.
  r = Run({"container", "create", port_, "DEFAULT", "mine"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "user PIN")) << Printed(r);
  Create("mine");
  r = Run({"container", "create", port_, "DEFAULT", "mine", "--pin-file", user_});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "already exists")) << Printed(r);

  JsonValue v = RunJson({"container", "info", port_, "DEFAULT", "mine"});
  EXPECT_FALSE(v["sign"]["key"].boolean);
  EXPECT_FALSE(v["exchange"]["certificate"].boolean);
  r = Run({"key", "gen", port_, "DEFAULT", "mine", "sm2", "--pin-file", user_});
  ASSERT_EQ(r.status, 0) << Printed(r);
  // (Wine may add notes of its own on the error stream; the spinner's line names the work.)
  EXPECT_FALSE(Contains(r.err, "generating")) << "no spinner on a pipe: " << Printed(r);
  v = RunJson({"container", "list", port_, "DEFAULT"});
  ASSERT_EQ(v["containers"].items.size(), 1u);
  EXPECT_EQ(v["containers"][0]["name"].text, "mine");
  EXPECT_TRUE(v["containers"][0]["sign"]["key"].boolean);
  EXPECT_EQ(v["containers"][0]["sign"]["algorithm"].text, "SM2");
  EXPECT_FALSE(v["containers"][0]["exchange"]["key"].boolean);
  EXPECT_TRUE(Contains(Run({"container", "info", port_, "DEFAULT", "mine"}).out, "signature pair: SM2"));

  r = Run({"container", "delete", port_, "DEFAULT", "mine", "--pin-file", user_});
  EXPECT_EQ(r.status, 0) << Printed(r);
  EXPECT_TRUE(RunJson({"container", "list", port_, "DEFAULT"})["containers"].items.empty());
}

TEST_F(ObrKeys, GeneratedPairsExportAsSubjectPublicKeyInfo) {
  Create("gen");
  struct Case {
    const char* alg;
    const char* usage;
    der::KeyType type;
    std::size_t bits;
  } cases[] = {{"rsa2048", "--sign", der::KeyType::kRsa, 2048},
               {"rsa1024", "--exchange", der::KeyType::kRsa, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alg);
    const JsonValue v = RunJson({"key", "gen", port_, "DEFAULT", "gen", c.alg, c.usage, "--pin-file", user_});
    EXPECT_EQ(v["algorithm"].text, c.alg);
    const der::PublicKey key = Exported("gen", c.usage);
    EXPECT_EQ(key.type, c.type);
    EXPECT_EQ(key.rsa.n.size() * 8, c.bits);
    EXPECT_EQ(ToHexText(key.rsa.e), "010001");
  }
  // DER to a file, and the PEM inside the JSON document, are the same key.
  const std::string out = InHome("gen.der");
  ProcessResult r = Run({"key", "export", port_, "DEFAULT", "gen", "--der", "-o", out});
  ASSERT_EQ(r.status, 0) << Printed(r);
  const std::string derBytes = ReadBack(out);
  const JsonValue v = RunJson({"key", "export", port_, "DEFAULT", "gen"});
  EXPECT_EQ(v["der"].text, LowerHex(reinterpret_cast<const u8*>(derBytes.data()), derBytes.size()));
  EXPECT_EQ(v["algorithm"].text, "RSA-2048");
  EXPECT_TRUE(Contains(v["pem"].text, "-----BEGIN PUBLIC KEY-----"));

  // An SM2 pair cannot join the RSA pairs of the same container.
  r = Run({"key", "gen", port_, "DEFAULT", "gen", "sm2", "--pin-file", user_});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "another family")) << Printed(r);
}

TEST_F(ObrKeys, PrivateKeysImportInEveryForm) {
  const SecretBytes sm2 = [] {
    std::vector<der::PemBlock> b;
    der::PemDecode(der::fixture::kSm2Pkcs8, &b);
    return b.at(0).der;
  }();
  struct Case {
    std::string file;
    const char* usage;
    std::string words;
  } cases[] = {
      {WriteHomeFile("rsa.pem", der::fixture::kRsa1024Traditional), "--sign", "RSA-1024 signature"},
      {WriteHomeFile("sm2.pem", der::fixture::kSm2Sec1), "--sign", "SM2 signature"},
      {WriteHomeFile("sm2.der", std::string(sm2.begin(), sm2.end())), "--exchange", "SM2 exchange"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string container = "imp" + std::to_string(n++);
    Create(container);
    const ProcessResult r =
        Run({"key", "import", port_, "DEFAULT", container, c.file, c.usage, "--pin-file", user_});
    ASSERT_EQ(r.status, 0) << Printed(r);
    EXPECT_TRUE(Contains(r.out, c.words)) << Printed(r);
  }
  // The token's public key is the imported key's.
  const der::PublicKey sm2Pub = Exported("imp1");
  EXPECT_EQ("04" + ToHexText(sm2Pub.sm2.x) + ToHexText(sm2Pub.sm2.y), der::fixture::kSm2Point);
  const std::string exported = Run({"key", "export", port_, "DEFAULT", "imp1"}).out;
  EXPECT_EQ(exported, der::fixture::kSm2Public);
}

TEST_F(ObrKeys, CertificatesGoInAsPemOrDerAndComeOutAsEither) {
  Create("certs");
  const std::string pem = WriteHomeFile("cert.pem", der::fixture::kRsaCertificate);
  ProcessResult r = Run({"cert", "export", port_, "DEFAULT", "certs"});
  EXPECT_EQ(r.status, 1) << Printed(r);
  EXPECT_TRUE(Contains(r.err, "holds no signature certificate")) << Printed(r);
  r = Run({"cert", "import", port_, "DEFAULT", "certs", pem, "--pin-file", user_});
  ASSERT_EQ(r.status, 0) << Printed(r);
  r = Run({"cert", "export", port_, "DEFAULT", "certs"});
  ASSERT_EQ(r.status, 0) << Printed(r);
  EXPECT_EQ(r.out, der::fixture::kRsaCertificate);
  const std::string der = InHome("cert.der");
  r = Run({"cert", "export", port_, "DEFAULT", "certs", "--der", "-o", der});
  ASSERT_EQ(r.status, 0) << Printed(r);
  // The DER back in, to the exchange pair's place, from standard input.
  r = Run({"cert", "import", port_, "DEFAULT", "certs", "-", "--exchange", "--pin-file", user_},
          ReadBack(der));
  ASSERT_EQ(r.status, 0) << Printed(r);
  const JsonValue v = RunJson({"container", "info", port_, "DEFAULT", "certs"});
  EXPECT_TRUE(v["sign"]["certificate"].boolean);
  EXPECT_TRUE(v["exchange"]["certificate"].boolean);
  EXPECT_EQ(Run({"cert", "export", port_, "DEFAULT", "certs", "--exchange"}).out,
            der::fixture::kRsaCertificate);
}

TEST_F(ObrKeys, BadInputIsRefusedWithTheCodeOrTheUsage) {
  Create("box");
  // A container of the RSA family, for keys of the wrong type.
  Create("rsabox");
  const ProcessResult gen = Run({"key", "gen", port_, "DEFAULT", "rsabox", "rsa1024", "--pin-file", user_});
  ASSERT_EQ(gen.status, 0) << Printed(gen);
  const std::string sm2 = WriteHomeFile("sm2.pem", der::fixture::kSm2Pkcs8);
  const std::string missing = InHome("absent.pem");
  const std::string cert = WriteHomeFile("cert.pem", der::fixture::kRsaCertificate);
  const std::string pub = WriteHomeFile("pub.pem", der::fixture::kSm2Public);
  const std::string small = WriteHomeFile("small.pem", der::fixture::kRsaPkcs8);
  const std::string junk = WriteHomeFile("junk.der", "not a key at all");
  const std::string encrypted = WriteHomeFile(
      "enc.pem", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAA=\n-----END ENCRYPTED PRIVATE KEY-----\n");
  // A P-256 key made by openssl genpkey: an EC key on a curve the tokens do not have.
  const std::string p256 = WriteHomeFile(
      "p256.pem",
      "-----BEGIN PRIVATE KEY-----\n"
      "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg+yCnfG5Yh8tcSSrW\n"
      "uGdURPT38ABAhOTN7K36CFaVXwihRANCAASTz5J6BZyzpk4zX/o3njZfPlcYygH8\n"
      "bbq0YKlV30q1fxh2SJysxEOntO9+/pQ+UTM2mZSweWr6JSQ/msuh0HPr\n"
      "-----END PRIVATE KEY-----\n");
  ExpectRefused({
      {{"container", "list", "9", "DEFAULT"}, 1, "0xC0450009 RC_BAD_PORT"},
      {{"key", "export", "9", "DEFAULT", "box"}, 1, "RC_BAD_PORT"},
      {{"container", "list", port_, "Nowhere"}, 1, "0xC0450025 RC_APP_NOT_FOUND"},
      {{"cert", "export", port_, "Nowhere", "box"}, 1, "RC_APP_NOT_FOUND"},
      {{"container", "info", port_, "DEFAULT", "none"}, 1, "no container \"none\""},
      {{"container", "delete", port_, "DEFAULT", "none", "--pin-file", user_}, 1, "no container"},
      {{"key", "gen", port_, "DEFAULT", "none", "sm2", "--pin-file", user_}, 1, "no container"},
      {{"cert", "import", port_, "DEFAULT", "none", cert, "--pin-file", user_}, 1, "no container"},
      {{"key", "export", port_, "DEFAULT", "box"}, 1, "RC_KEY_NOT_FOUND"},
      {{"key", "export", port_, "DEFAULT", "box", "--exchange"}, 1, "no exchange key pair"},
      {{"key", "import", port_, "DEFAULT", "box", missing, "--pin-file", user_}, 1, "absent.pem"},
      {{"cert", "import", port_, "DEFAULT", "box", missing, "--pin-file", user_}, 1, "absent.pem"},
      {{"key", "import", port_, "DEFAULT", "box", cert, "--pin-file", user_}, 1, "no private key (it holds: CERTIFICATE)"},
      {{"key", "import", port_, "DEFAULT", "box", pub, "--pin-file", user_}, 1, "no private key"},
      {{"key", "import", port_, "DEFAULT", "box", junk, "--pin-file", user_}, 1, "no private key"},
      {{"key", "import", port_, "DEFAULT", "box", encrypted, "--pin-file", user_}, 1, "encrypted"},
      {{"key", "import", port_, "DEFAULT", "box", small, "--pin-file", user_}, 1, "1024 or 2048 bits"},
      {{"key", "import", port_, "DEFAULT", "box", p256, "--pin-file", user_}, 1, "only RSA and SM2"},
      {{"key", "gen", port_, "DEFAULT", "rsabox", "sm2", "--exchange", "--pin-file", user_}, 1, "another family"},
      {{"key", "import", port_, "DEFAULT", "rsabox", sm2, "--exchange", "--pin-file", user_}, 1, "another family"},
      {{"cert", "import", port_, "DEFAULT", "box", small, "--pin-file", user_}, 1, "no CERTIFICATE"},
      {{"cert", "import", port_, "DEFAULT", "box", junk, "--pin-file", user_}, 1, "no X.509 certificate"},
      {{"container"}, 2, "Usage: obr container"},
      {{"container", "create", port_, "DEFAULT"}, 2, "say PORT, APP and NAME"},
      {{"container", "rename", port_, "DEFAULT", "x"}, 2, "unknown container command"},
      {{"container", "create", port_, "DEFAULT", std::string(64, 'n')}, 2, "1..63 bytes"},
      {{"key", "gen", port_, "DEFAULT", "box", "rsa4096"}, 2, "rsa1024, rsa2048 or sm2"},
      {{"key", "gen", port_, "DEFAULT", "box", "sm2", "--sign", "--exchange"}, 2, "not both"},
      {{"key", "import", port_, "DEFAULT", "box", "-", "--pin-file", "-"}, 2, "standard input"},
      {{"key", "export", "0", "DEFAULT", "box"}, 2, "PORT is 1..32"},
      {{"key", "gen", port_, "DEFAULT", "box", "sm2", "--der"}, 2, "go with export"},
      {{"cert", "export", port_, "DEFAULT"}, 2, "say PORT, APP and CONTAINER"},
      {{"cert", "import", port_, "DEFAULT", "box", "--pin", "654321"}, 2, "unknown option --pin"},
  });
  const JsonValue v = RunJson({"key", "export", port_, "DEFAULT", "box"}, 1);
  EXPECT_EQ(v["error"]["code"]["name"].text, "RC_KEY_NOT_FOUND");
}

}  // namespace
}  // namespace obr::test
