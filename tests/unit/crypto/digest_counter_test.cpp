// The message length of the streaming digests is kept in two 32-bit words and turned into the
// final block's 64-bit length only at the end. Messages long enough to carry from one word into
// the other cannot be hashed in a test, so each case starts a context with its counter already
// there (the layout is fixed for the handles' state operations), with some bytes buffered, and
// compares the digest with one padded here byte by byte from the 64-bit count.
#include <gtest/gtest.h>

#include <vector>

#include "base/types.h"
#include "crypto/digest_context.h"
#include "crypto/sha1.h"
#include "support/hex_text.h"

namespace obr {
namespace {

struct Case {
  u32 low, high;  // the counter before the update: bytes for SHA-1, bits for MD5
  std::size_t update;
  const char* why;
};

// What the final step must produce: the buffered bytes and the update padded with 0x80, zeros
// and the length in bits modulo 2^64, in the algorithm's byte order.
std::vector<u8> PaddedTail(const std::vector<u8>& tail, u64 bits, bool bigEndian) {
  std::vector<u8> m = tail;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 0; i < 8; ++i) m.push_back(u8(bits >> (bigEndian ? 56 - 8 * i : 8 * i)));
  return m;
}

std::vector<u8> Pattern(std::size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = u8(seed + 31 * i);
  return v;
}

TEST(DigestCounter, Sha1LengthAcrossTheWordBoundary) {
  const Case cases[] = {
      {0xFFFFFFC0u, 0, 64, "a whole block carries into the high word, nothing buffered"},
      {0xFFFFFFF0u, 0, 40, "the carry with 48 bytes buffered"},
      {0xDFFFFFF8u, 0, 16, "the low word's top bits move into the length's high word"},
      {0xFFFFFFFCu, 2, 0, "60 bytes buffered under a high count: the length needs its own block"},
      {0x00000000u, 0x20000000u, 10, "2^61 bytes: the count in bits wraps to the update's bits"},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 1, "the whole counter wraps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Sha1Context ctx;
    Sha1Init(&ctx);
    const u32 used = c.low & 63;
    const std::vector<u8> buffered = Pattern(used, 3), data = Pattern(c.update, 101);
    for (u32 i = 0; i < used; ++i) ctx.m_pu1Block[i] = buffered[i];
    ctx.m_u4LenLow = c.low;
    ctx.m_u4LenHigh = c.high;
    u32 h[5];
    for (int i = 0; i < 5; ++i) h[i] = ctx.m_pu4H[i];

    Sha1Update(&ctx, data.data(), data.size());
    u8 digest[20];
    Sha1FinishLast(&ctx, digest);

    std::vector<u8> tail = buffered;
    tail.insert(tail.end(), data.begin(), data.end());
    const u64 bytes = ((u64(c.high) << 32) | c.low) + c.update;
    const std::vector<u8> m = PaddedTail(tail, bytes << 3, true);
    Sha1BlocksPortable(h, m.data(), m.size() / 64);
    u8 want[20];
    for (int i = 0; i < 20; ++i) want[i] = u8(h[i / 4] >> (24 - 8 * (i % 4)));
    EXPECT_EQ(test::UpperHex(digest, 20), test::UpperHex(want, 20));
  }
}

TEST(DigestCounter, Md5LengthAcrossTheWordBoundary) {
  const Case cases[] = {
      {0xFFFFFE00u, 0, 64, "a whole block carries into the high word, nothing buffered"},
      {0xFFFFFF80u, 0, 40, "the carry with 48 bytes buffered"},
      {0xFFFFFFE0u, 7, 0, "60 bytes buffered under a high count: the length needs its own block"},
      {0xFFFFFFF8u, 0xFFFFFFFFu, 1, "the whole counter wraps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Md5Context ctx;
    Md5Init(&ctx);
    const u32 used = (c.low >> 3) & 63;
    const std::vector<u8> buffered = Pattern(used, 7), data = Pattern(c.update, 59);
    for (u32 i = 0; i < used; ++i) ctx.m_pu1Block[i] = buffered[i];
    ctx.m_u4BitsLow = c.low;
    ctx.m_u4BitsHigh = c.high;
    u32 s[4];
    for (int i = 0; i < 4; ++i) s[i] = ctx.m_pu4State[i];

    Md5Update(&ctx, data.data(), data.size());
    u8 digest[16];
    Md5FinishLast(&ctx, digest);

    std::vector<u8> tail = buffered;
    tail.insert(tail.end(), data.begin(), data.end());
    const u64 bits = ((u64(c.high) << 32) | c.low) + (u64(c.update) << 3);
    const std::vector<u8> m = PaddedTail(tail, bits, false);
    Md5Blocks(s, m.data(), m.size() / 64);
    u8 want[16];
    for (int i = 0; i < 16; ++i) want[i] = u8(s[i / 4] >> (8 * (i % 4)));
    EXPECT_EQ(test::UpperHex(digest, 16), test::UpperHex(want, 16));
  }
}

}  // namespace
}  // namespace obr
