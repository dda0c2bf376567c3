// SHA-1 (NIST CAVP ShortMsg, LongMsg, Monte) and MD5 (RFC 1321) through the aux digest handles,
// the library's SHA-1 context functions, and each SHA-1 block function this machine can run.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/aux_ops.h"
#include "crypto/digest_context.h"
#include "crypto/sha1.h"
#include "vector_file.h"

namespace obr::test {
namespace {

// `md` stays as the file's hex text and is compared with ToHex output, so it has to be in lower
// case.
struct Message {
  std::vector<u8> msg;
  std::string md;
};

std::vector<Message> LoadMessages(const std::string& file) {
  std::vector<Message> out;
  for (const auto& r : ReadVectorFile(file)) {
    if (!r.has("Len")) continue;
    const unsigned long bits = std::stoul(r.at("Len"));
    auto msg = FromHex(r.at("Msg"));
    msg.resize(bits / 8);  // "Len = 0" comes with "Msg = 00"
    out.push_back({msg, r.at("MD")});
  }
  return out;
}

std::string ViaHandle(u32 alg, const std::vector<u8>& msg) {
  ObrAuxHash* h = nullptr;
  EXPECT_EQ(ObrAuxHashInit(&h, alg), 0u);
  // Uneven pieces cross the block boundaries at every offset.
  std::size_t at = 0, piece = 1;
  while (at < msg.size()) {
    const std::size_t n = std::min(piece, msg.size() - at);
    EXPECT_EQ(ObrAuxHashUpdate(h, msg.data() + at, u32(n)), 0u);
    at += n;
    piece = piece * 3 % 97 + 1;
  }
  u8 digest[20];
  EXPECT_EQ(ObrAuxHashFinal(h, digest), 0u);
  return LowerHex(digest, alg == OBR_AUX_HASH_SHA1 ? 20 : 16);
}

// SHA-1 with a chosen block function, padding done here, to cover the path the streaming code
// does not pick on this machine.
std::string Sha1With(void (*blocks)(u32*, const u8*, std::size_t), const std::vector<u8>& msg) {
  u32 h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::vector<u8> m = msg;
  const u64 bits = u64(msg.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(u8(bits >> (8 * i)));
  blocks(h, m.data(), m.size() / 64);
  u8 d[20];
  for (int i = 0; i < 20; ++i) d[i] = u8(h[i / 4] >> (24 - 8 * (i % 4)));
  return LowerHex(d, 20);
}

TEST(Sha1Vectors, ShortAndLongMessages) {
  for (const char* file : {"SHA1ShortMsg.rsp", "SHA1LongMsg.rsp"}) {
    SCOPED_TRACE(file);
    const auto cases = LoadMessages(file);
    ASSERT_GT(cases.size(), 60u);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.msg.size());
      EXPECT_EQ(ViaHandle(OBR_AUX_HASH_SHA1, c.msg), c.md);
      u8 d[20];
      Sha1Digest(c.msg.data(), c.msg.size(), d);
      EXPECT_EQ(LowerHex(d, 20), c.md);
      EXPECT_EQ(Sha1With(&Sha1BlocksPortable, c.msg), c.md);
      if (Sha1HasShaInstructions()) {
        EXPECT_EQ(Sha1With(&Sha1BlocksShaNi, c.msg), c.md);
      }
    }
  }
}

TEST(Sha1Vectors, MonteCarlo) {
  const auto records = ReadVectorFile("SHA1Monte.rsp");
  std::vector<u8> seed;
  std::vector<std::string> expected;
  for (const auto& r : records) {
    if (r.has("Seed")) seed = FromHex(r.at("Seed"));
    if (r.has("MD")) expected.push_back(r.at("MD"));
  }
  ASSERT_EQ(seed.size(), 20u);
  ASSERT_EQ(expected.size(), 100u);
  for (std::size_t j = 0; j < expected.size(); ++j) {
    std::vector<u8> md[3] = {seed, seed, seed};
    for (int i = 3; i < 1003; ++i) {
      Sha1Context* ctx = Sha1Create();
      ASSERT_NE(ctx, nullptr);
      for (const auto& part : md) Sha1Update(ctx, part.data(), part.size());
      std::vector<u8> next(20);
      Sha1FinishFree(ctx, next.data());
      md[0] = md[1];
      md[1] = md[2];
      md[2] = next;
    }
    seed = md[2];
    ASSERT_EQ(LowerHex(seed.data(), 20), expected[j]) << "checkpoint " << j;
  }
}

TEST(Md5Vectors, Rfc1321Suite) {
  const auto cases = LoadMessages("md5-rfc1321.txt");
  ASSERT_EQ(cases.size(), 7u);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.msg.begin(), c.msg.end()));
    EXPECT_EQ(ViaHandle(OBR_AUX_HASH_MD5, c.msg), c.md);
  }
}

}  // namespace
}  // namespace obr::test
