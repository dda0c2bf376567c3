// obr's own digests (libgcrypt) against published answers, and the SM2 signer digest against
// values that OpenSSL's SM3 gives for the published curve constants. The OpenSSL signature
// check of the same module is in posix/sm2_openssl_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sm2_digest.h"
#include "soft_digest.h"
#include "support/hex_text.h"

namespace obr::cli {
namespace {

using test::FromHex;
std::string Hex(const u8* p, std::size_t n) { return test::LowerHex(p, n); }

TEST(SoftDigest, PublishedAnswersInOneBufferAndInPieces) {
  struct Case {
    DigestAlg alg;
    std::string input, digest;
  } cases[] = {
      // GB/T 32905 examples
      {DigestAlg::Sm3, "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {DigestAlg::Sm3, "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
       "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
      // FIPS 180 examples
      {DigestAlg::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestAlg::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlg::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DigestName(c.alg)) + " of \"" + c.input + "\"");
    u8 out[kMaxDigestLen] = {};
    ASSERT_TRUE(DigestOf(c.alg, c.input.data(), c.input.size(), out));
    EXPECT_EQ(Hex(out, DigestLength(c.alg)), c.digest);
    SoftDigest d(c.alg);
    ASSERT_TRUE(d.Ok());
    for (char ch : c.input) d.Update(&ch, 1);
    u8 pieces[kMaxDigestLen] = {};
    ASSERT_TRUE(d.Final(pieces));
    EXPECT_EQ(Hex(pieces, DigestLength(c.alg)), c.digest);
    EXPECT_FALSE(d.Final(pieces)) << "a finished digest gives nothing more";
  }
}

// The public point is the curve's generator (private key 1), so anyone can repeat the values:
// OpenSSL's SM3 over ENTL, ID, a, b, xG, yG, xG, yG, and then over Z and "message digest".
TEST(Sm2Digest, SignerZAndMessageDigestOfTheGenerator) {
  const std::vector<u8> x = FromHex("32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7");
  const std::vector<u8> y = FromHex("bc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0");
  struct Case {
    std::string id, z, e;
  } cases[] = {
      {std::string(kSm2DefaultId), "5b32bfe35482899b195d72c09d33ccdb465b2ded883240ff91f120a68bc91de8",
       "3f5f058176faaa6f757f5753d338c8e45b3589d4f05277ac8897d287393d795d"},
      {"ALICE123@YAHOO.COM", "e26365b8b0ea5502da5225e6c61bc4f34d43a63398b3bb411786b68753ac175c",
       "b05aa28c1e682d20c471a2dd5aecc3aabcb00b0abd2ef75c0c3e8b4e0d826285"},
      {"", "c13adcc1829f563f2a01ef3c4e0685647bf32a650a35273443150d44f5809ff8",
       "9ba8acb5a793ac2f9b320f6da954e36c1ae183d0ead9c773589a4c785da6a183"},
  };
  const std::string message = "message digest";
  for (const Case& c : cases) {
    SCOPED_TRACE("identity \"" + c.id + "\"");
    u8 z[kSm2FieldLen], e[kSm2FieldLen];
    ASSERT_TRUE(Sm2SignerZ(x.data(), y.data(), c.id, z));
    EXPECT_EQ(Hex(z, sizeof z), c.z);
    ASSERT_TRUE(Sm2MessageDigest(x.data(), y.data(), c.id,
                                 reinterpret_cast<const u8*>(message.data()), message.size(), e));
    EXPECT_EQ(Hex(e, sizeof e), c.e);
  }
  // ENTL has 16 bits: an identity of 8191 bytes still fits, one byte more does not.
  u8 z[kSm2FieldLen];
  EXPECT_TRUE(Sm2SignerZ(x.data(), y.data(), std::string(kSm2MaxIdLen, 'i'), z));
  EXPECT_FALSE(Sm2SignerZ(x.data(), y.data(), std::string(kSm2MaxIdLen + 1, 'i'), z));
}

}  // namespace
}  // namespace obr::cli
