#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/alloc_fault.h"
#include "base/types.h"
#include "crypto/aux_ops.h"

namespace obr {
namespace {

TEST(AuxHex, BytesToHexBothWidths) {
  struct Case {
    std::vector<u8> in;
    u32 lower;
    const char* text;
    const char* why;
  } cases[] = {
      {{0x0A, 0xFF}, 0, "0AFF", "upper-case by default"},
      {{0x0A, 0xFF}, 1, "0aff", "lower-case"},
      {{0x0A, 0xFF}, 0x100, "0AFF", "only the low byte of the flag counts"},
      {{}, 0, "", "no bytes: only the terminator"},
      {{0x00, 0x10, 0x9C}, 1, "00109c", "high nibble first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::size_t n = c.in.size();
    // Room for the digits, the terminator and one marker. For two bytes that is six characters:
    // digits at 0 to 3, the terminator at 4 and an untouched '#' at 5.
    std::vector<char> narrow(2 * n + 2, '#');
    EXPECT_EQ(ObrAuxBytesToHex(narrow.data(), c.in.data(), u32(n), c.lower), int32_t(2 * n));
    EXPECT_EQ(std::string(narrow.data()), c.text);
    EXPECT_EQ(narrow[2 * n + 1], '#');

    std::vector<OBR_WCHAR> wide(2 * n + 2, 0x2323);
    // The wide form returns a length in bytes, not characters: two input bytes give four digits
    // and the result 8. The terminator is not counted in either form.
    EXPECT_EQ(ObrAuxBytesToHexW(wide.data(), c.in.data(), u32(n), c.lower), int32_t(4 * n));
    for (std::size_t i = 0; i < 2 * n; ++i) EXPECT_EQ(wide[i], OBR_WCHAR(c.text[i]));
    EXPECT_EQ(wide[2 * n], 0);
    EXPECT_EQ(wide[2 * n + 1], 0x2323);
  }
}

TEST(AuxHex, HexToBytes) {
  struct Case {
    const char* text;
    u32 len;
    int32_t result;
    std::vector<u8> out;  // the first bytes of the output afterwards (0xEE: untouched)
    const char* why;
  } cases[] = {
      {"1a2B3", 5, 2, {0x1A, 0x2B, 0xEE}, "mixed case; the final odd digit is ignored"},
      {"1G", 2, -1, {0xEE}, "not a digit: the output stays untouched"},
      {"00ffzz", 6, -1, {0xEE, 0xEE}, "a bad pair after good ones still leaves the output"},
      {"", 0, 0, {0xEE}, "empty text"},
      {"7", 1, 0, {0xEE}, "a lone digit converts nothing"},
      {"1a2b", 2, 1, {0x1A, 0xEE}, "only the given length is read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    u8 out[8];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(ObrAuxHexToBytes(out, c.text, c.len), c.result);
    // Compares as many bytes as the case lists, so a trailing 0xEE in the list checks that writing
    // stopped there.
    EXPECT_EQ(std::vector<u8>(out, out + c.out.size()), c.out);
  }
}

TEST(AuxHex, WorkBufferFailureReturnsEight) {
  const u8 in[2] = {1, 2};
  char text[8] = "xxxx";
  OBR_WCHAR wide[8] = {};
  u8 out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  FailTaggedAllocAfter(0);
  EXPECT_EQ(ObrAuxBytesToHex(text, in, 2, 0), 8);
  FailTaggedAllocAfter(0);
  EXPECT_EQ(ObrAuxBytesToHexW(wide, in, 2, 0), 8);
  FailTaggedAllocAfter(0);
  EXPECT_EQ(ObrAuxHexToBytes(out, "0102", 4), 8);
  ClearTaggedAllocFailure();
  EXPECT_STREQ(text, "xxxx");
  EXPECT_EQ(out[0], 0xEE);

}

// A count whose text length does not fit the signed result is refused as an allocation failure
// before anything is allocated or read, so a huge count stands over two bytes here. On a 32-bit
// build the work buffer's size would also wrap (to 2 bytes for 2^30 UTF-16 digit pairs).
TEST(AuxHex, CountsBeyondTheSignedResultReturnEight) {
  const u8 in[2] = {1, 2};
  struct Case {
    bool wide;
    u32 count;
    const char* why;
  } cases[] = {
      {false, 0x40000000u, "2 GiB of digits: 2 x count is negative"},
      {false, 0x80000000u, "2 x count wraps to 0"},
      {false, 0xFFFFFFFFu, "the largest count"},
      {true, 0x20000000u, "2 GiB of UTF-16 text: 4 x count is negative"},
      {true, 0x40000000u, "4 x count wraps to 0; the 32-bit work buffer size too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    char text[8] = "xxxx";
    OBR_WCHAR wide[8] = {0x2323};
    EXPECT_EQ(c.wide ? ObrAuxBytesToHexW(wide, in, c.count, 0)
                     : ObrAuxBytesToHex(text, in, c.count, 0),
              8);
    EXPECT_STREQ(text, "xxxx");
    EXPECT_EQ(wide[0], 0x2323);
  }
}

TEST(AuxBytes, XorAndReverseTakeSixteenBitCounts) {
  u8 t[6] = {0x0F, 0x00, 0xFF, 0x12, 0x34, 0x56};
  ObrAuxXorBytes(t, nullptr, 1);
  EXPECT_EQ(t[0], 0xF0) << "null source complements";
  EXPECT_EQ(t[1], 0x00);

  const u8 s[6] = {0xFF, 0x01, 0x0F, 0, 0, 0};
  // Only the low 16 bits count, so three bytes change: 0F^FF would be F0, but t[0] is already F0
  // and F0^FF gives 0F.
  ObrAuxXorBytes(t, s, 0x10003);  // taken as 3
  EXPECT_EQ(std::vector<u8>(t, t + 6), (std::vector<u8>{0x0F, 0x01, 0xF0, 0x12, 0x34, 0x56}));

  ObrAuxReverseBytes(t, 0x10004);  // taken as 4
  EXPECT_EQ(std::vector<u8>(t, t + 6), (std::vector<u8>{0x12, 0xF0, 0x01, 0x0F, 0x34, 0x56}));
  // With an odd count the middle byte, here 0x01 at index 2, stays in place.
  ObrAuxReverseBytes(t, 5);
  EXPECT_EQ(std::vector<u8>(t, t + 6), (std::vector<u8>{0x34, 0x0F, 0x01, 0xF0, 0x12, 0x56}));
  ObrAuxReverseBytes(t, 0x10000);  // taken as 0
  ObrAuxXorBytes(t, nullptr, 0x10000);
  EXPECT_EQ(t[0], 0x34);
}

TEST(AuxRandom, EveryByteIsNonZeroAndEveryValueOccurs) {
  // Zeroed first, so a byte that was never filled is counted as a 0 and fails the check below.
  // Each value is expected about 257 times.
  std::vector<u8> buf(1 << 16, 0);
  ObrAuxGenRandom(buf.data(), u32(buf.size()));
  std::vector<int> seen(256, 0);
  for (u8 b : buf) ++seen[b];
  EXPECT_EQ(seen[0], 0);
  // 65536 draws of 255 values: a missing value would mean a biased or narrow source.
  for (int v = 1; v < 256; ++v) EXPECT_GT(seen[v], 0) << v;

  std::vector<u8> again(64), first(buf.begin(), buf.begin() + 64);
  ObrAuxGenRandom(again.data(), 64);
  EXPECT_NE(again, first);

  u8 untouched = 0x77;
  ObrAuxGenRandom(&untouched, 0);
  EXPECT_EQ(untouched, 0x77);
}

}  // namespace
}  // namespace obr
