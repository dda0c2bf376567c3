// obr key and cert checked from outside with the openssl tool: exported public keys read by
// `openssl pkey -pubin`, keys and certificates made by openssl imported and read back the same.
#include <gtest/gtest.h>

#include "../token_fixture.h"

namespace obr::test {
namespace {

class ObrKeysOpenSsl : public ObrToken {
 protected:
  // openssl with `args` and `input` on its standard input; the test fails when it fails.
  ProcessResult OpenSsl(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "/usr/bin/openssl");
    ProcessResult r = RunProcess(args, {}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
  void Create(const std::string& container) {
    const ProcessResult r = Run({"container", "create", port_, "DEFAULT", container, "--pin-file", user_});
    ASSERT_EQ(r.status, 0) << Printed(r);
  }
};

TEST_F(ObrKeysOpenSsl, ExportedKeysAreReadByOpenSsl) {
  struct Case {
    const char* alg;
    const char* usage;
    const char* shows;  // in `openssl pkey -pubin -text`
  } cases[] = {{"sm2", "--sign", "ASN1 OID: SM2"},
               {"rsa2048", "--exchange", "Public-Key: (2048 bit)"},
               {"rsa1024", "--sign", "Public-Key: (1024 bit)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alg);
    const std::string container = std::string("gen-") + c.alg;
    Create(container);
    ProcessResult r = Run({"key", "gen", port_, "DEFAULT", container, c.alg, c.usage, "--pin-file", user_});
    ASSERT_EQ(r.status, 0) << Printed(r);
    r = Run({"key", "export", port_, "DEFAULT", container, c.usage});
    ASSERT_EQ(r.status, 0) << Printed(r);
    EXPECT_TRUE(Contains(OpenSsl({"pkey", "-pubin", "-text", "-noout"}, r.out).out, c.shows));
    const std::string der = InHome(container + ".der");
    r = Run({"key", "export", port_, "DEFAULT", container, c.usage, "--der", "-o", der});
    ASSERT_EQ(r.status, 0) << Printed(r);
    EXPECT_TRUE(Contains(OpenSsl({"pkey", "-pubin", "-inform", "DER", "-in", der, "-text", "-noout"}).out,
                         c.shows));
  }
}

TEST_F(ObrKeysOpenSsl, KeysAndCertificatesOfOpenSslImport) {
  struct Case {
    std::vector<std::string> gen;  // openssl genpkey arguments
    std::vector<std::string> form; // openssl arguments that write the form to import, from key.pem
    const char* usage;
  } cases[] = {
      {{"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}, {"pkey"}, "--sign"},
      {{"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}, {"pkey", "-traditional"}, "--exchange"},
      {{"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}, {"pkey", "-outform", "DER"}, "--sign"},
      {{"-algorithm", "SM2"}, {"pkey"}, "--exchange"},
      {{"-algorithm", "SM2"}, {"ec"}, "--sign"},
      {{"-algorithm", "SM2"}, {"pkey", "-outform", "DER"}, "--sign"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string container = "imp" + std::to_string(n++);
    SCOPED_TRACE(container);
    const std::string key = InHome(container + ".key"), form = InHome(container + ".in");
    std::vector<std::string> gen{"genpkey"};
    gen.insert(gen.end(), c.gen.begin(), c.gen.end());
    gen.insert(gen.end(), {"-out", key});
    OpenSsl(gen);
    std::vector<std::string> write = c.form;
    write.insert(write.end(), {"-in", key, "-out", form});
    OpenSsl(write);
    Create(container);
    ProcessResult r = Run({"key", "import", port_, "DEFAULT", container, form, c.usage, "--pin-file", user_});
    ASSERT_EQ(r.status, 0) << Printed(r);
    r = Run({"key", "export", port_, "DEFAULT", container, c.usage});
    EXPECT_EQ(r.out, OpenSsl({"pkey", "-in", key, "-pubout"}).out) << "the token holds openssl's key";

    // A certificate of the key, in as DER, out as PEM that openssl reads.
    const std::string cert = InHome(container + ".crt");
    OpenSsl({"req", "-x509", "-new", "-key", key, "-subj", "/CN=" + container, "-days", "30",
             "-outform", "DER", "-out", cert});
    r = Run({"cert", "import", port_, "DEFAULT", container, cert, c.usage, "--pin-file", user_});
    ASSERT_EQ(r.status, 0) << Printed(r);
    r = Run({"cert", "export", port_, "DEFAULT", container, c.usage});
    ASSERT_EQ(r.status, 0) << Printed(r);
    EXPECT_TRUE(Contains(OpenSsl({"x509", "-noout", "-subject"}, r.out).out, "CN = " + container));
  }
}

}  // namespace
}  // namespace obr::test
