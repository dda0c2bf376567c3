// The base layer's byte-level helpers: byte order, the constant-time comparison and the leak
// report of the tagged allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/constant_time.h"
#include "base/tagged_alloc.h"

namespace obr {
namespace {

TEST(BaseByteOrder, FieldsHaveTheirOrderWhateverTheProcessor) {
  const u8 bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(LoadBe16(bytes), 0x0102);
  EXPECT_EQ(LoadLe16(bytes), 0x0201);
  EXPECT_EQ(LoadBe32(bytes), 0x01020304u);
  EXPECT_EQ(LoadLe32(bytes), 0x04030201u);
  EXPECT_EQ(LoadLe64(bytes), 0x0807060504030201ull);
  u8 out[8] = {};
  StoreBe16(out, 0xA1B2);
  StoreLe16(out + 2, 0xA1B2);
  StoreBe32(out + 4, 0xC1D2E3F4u);
  const u8 want[] = {0xA1, 0xB2, 0xB2, 0xA1, 0xC1, 0xD2, 0xE3, 0xF4};
  EXPECT_EQ(std::memcmp(out, want, 8), 0);
  StoreLe32(out, 0xC1D2E3F4u);
  EXPECT_EQ(LoadLe32(out), 0xC1D2E3F4u);
  StoreLe64(out, 0x0102030405060708ull);
  EXPECT_EQ(out[0], 0x08);
  EXPECT_EQ(out[7], 0x01);
}

TEST(BaseConstantTime, EqualOnlyWhenEveryByteIs) {
  const u8 a[] = {1, 2, 3, 4};
  struct Case {
    std::vector<u8> b;
    std::size_t n;
    bool equal;
    const char* why;
  } cases[] = {
      {{1, 2, 3, 4}, 4, true, "the same bytes"},
      {{9, 2, 3, 4}, 4, false, "the first byte differs"},
      {{1, 2, 3, 5}, 4, false, "only the last byte differs"},
      {{1, 2, 3, 5}, 3, true, "a difference outside the length"},
      {{7}, 0, true, "nothing to compare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ConstantTimeEqual(a, c.b.data(), c.n), c.equal);
  }
}

#ifndef NDEBUG
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
void Collect(const char* line) { Lines().push_back(line); }

bool Named(const std::string& needle) {
  for (const std::string& l : Lines()) {
    if (l.find(needle) != std::string::npos) return true;
  }
  return false;
}
#endif

TEST(BaseTaggedAlloc, UnfreedBlocksAreNamedOneLineEach) {
#ifdef NDEBUG
  GTEST_SKIP() << "a release build tracks no blocks";
#else
  // Other tests of this program may hold blocks of their own; only this test's tags count.
  void* kept = TaggedAlloc(24, "leak-probe-a", 31);
  void* gone = TaggedAlloc(5, "leak-probe-b", 77);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(gone, nullptr);
  std::memset(kept, 0xA5, 24);  // the block is the caller's, all of it
  TaggedFree(gone, "leak-probe-b", 80);
  Lines().clear();
  const std::size_t live = ReportTaggedLeaks(&Collect);
  EXPECT_EQ(live, Lines().size());
  EXPECT_TRUE(Named("TaggedAlloc leak: 24 bytes from leak-probe-a line 31"));
  EXPECT_FALSE(Named("leak-probe-b")) << "a freed block is not reported";
  TaggedFree(kept, "leak-probe-a", 40);
  Lines().clear();
  ReportTaggedLeaks(&Collect);
  EXPECT_FALSE(Named("leak-probe-a"));
  EXPECT_EQ(ReportTaggedLeaks(nullptr), live - 1) << "a count without lines";
#endif
}

}  // namespace
}  // namespace obr
