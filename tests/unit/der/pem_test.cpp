// Base64 and PEM armour: known answers, several blocks, and broken armour refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/pem.h"

namespace obr::der {
namespace {

std::string Text(const SecretString& s) { return std::string(s.data(), s.size()); }
std::string Text(const SecretBytes& b) { return std::string(b.begin(), b.end()); }
View Bytes(std::string_view s) { return View(reinterpret_cast<const u8*>(s.data()), s.size()); }

TEST(Base64, KnownAnswersBothWays) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Text(Base64Encode(Bytes(c.plain))), c.encoded);
    SecretBytes out;
    ASSERT_TRUE(Base64Decode(c.encoded, &out));
    EXPECT_EQ(Text(out), c.plain);
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  for (const char* bad : {"Zg=", "Z===", "Zm9", "Zg==Zg==", "Zm9v!", "=Zm9", "Zg=a"}) {
    SCOPED_TRACE(bad);
    SecretBytes out;
    EXPECT_FALSE(Base64Decode(bad, &out));
    EXPECT_TRUE(out.empty());
  }
  SecretBytes out;
  EXPECT_TRUE(Base64Decode(" Zm9v\r\nYmFy \n", &out)) << "white space anywhere";
  EXPECT_EQ(Text(out), "foobar");
}

TEST(Pem, EncodesInLinesOf64) {
  const std::vector<u8> der(100, 0xAB);
  const std::string pem = Text(PemEncode("PUBLIC KEY", der));
  EXPECT_EQ(pem.substr(0, 27), "-----BEGIN PUBLIC KEY-----\n");
  EXPECT_EQ(pem.find('\n', 27), 27u + 64);
  EXPECT_EQ(pem.substr(pem.size() - 25), "-----END PUBLIC KEY-----\n");
  std::vector<PemBlock> blocks;
  ASSERT_TRUE(PemDecode(pem, &blocks));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].label, "PUBLIC KEY");
  EXPECT_EQ(std::vector<u8>(blocks[0].der.begin(), blocks[0].der.end()), der);
}

TEST(Pem, DecodesEveryBlockAndRefusesBrokenArmour) {
  struct Case {
    const char* text;
    bool ok;
    std::size_t blocks;
    const char* why;
  } cases[] = {
      {"-----BEGIN A-----\nZm9v\n-----END A-----\n", true, 1, "one block"},
      {"junk\n-----BEGIN EC PARAMETERS-----\nZm9v\n-----END EC PARAMETERS-----\n"
       "-----BEGIN EC PRIVATE KEY-----\r\nZm9v\r\nYmFy\r\n-----END EC PRIVATE KEY-----\r\n",
       true, 2, "text around, two blocks, CRLF"},
      {"no armour at all", true, 0, "nothing"},
      {"-----BEGIN A-----\nZm9v\n", false, 0, "no END"},
      {"-----BEGIN A-----\nZm9v\n-----END B-----\n", false, 0, "END of another label"},
      {"-----BEGIN A-----\nZm9v!\n-----END A-----\n", false, 0, "not base64"},
      {"-----BEGIN A\nZm9v\n-----END A-----\n", false, 0, "BEGIN line without its dashes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<PemBlock> blocks;
    EXPECT_EQ(PemDecode(c.text, &blocks), c.ok);
    if (c.ok) EXPECT_EQ(blocks.size(), c.blocks);
  }
}

TEST(Pem, MarksBlocksWithHeaders) {
  std::vector<PemBlock> blocks;
  ASSERT_TRUE(PemDecode("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                        "DEK-Info: AES-128-CBC,00\n\nZm9v\n-----END RSA PRIVATE KEY-----\n",
                        &blocks));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].headers);
}

TEST(Pem, TellsArmourFromDer) {
  EXPECT_TRUE(LooksLikePem(Bytes("\n -----BEGIN X-----")));
  EXPECT_FALSE(LooksLikePem(Bytes("0\x82")));
  EXPECT_FALSE(LooksLikePem(Bytes("-----BEG")));
}

}  // namespace
}  // namespace obr::der
