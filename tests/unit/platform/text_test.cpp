// Conversions between UTF-16 and the ANSI code page: the rows here hold on every platform
// (ASCII is the same in every ANSI code page); posix/ adds the UTF-8 specifics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace obr::platform {
namespace {

// Checks both directions of the text conversion for capacity, counts and terminators. Each row is
// converted to ANSI and, if it fits, back to UTF-16 into a buffer of exactly the original length.
// Failure is reported as npos, while as an input length npos means to stop at the first NUL.
TEST(PlatformText, RoundTripsAndCapacity) {
  struct Case {
    const char16_t* wide;
    const char* ansi;
    std::size_t capacity;
    bool fits;
    const char* why;
  } cases[] = {
      {u"TovikZel_Drv_API.dll", "TovikZel_Drv_API.dll", 64, true, "ordinary file name"},
      {u"USBKey-01", "USBKey-01", 9, true, "exactly as long as the buffer: no terminator needed"},
      {u"USBKey-01", nullptr, 8, false, "one byte short"},
      {u"x", nullptr, 0, false, "no room at all"},
      {u"", "", 0, true, "empty text needs no room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::size_t units = std::char_traits<char16_t>::length(c.wide);
    char out[64];
    // The fill makes a stray terminator visible: after "USBKey-01" out[9] must still be '#'.
    std::memset(out, '#', sizeof out);
    const std::size_t n = Utf16ToAnsi(c.wide, units, out, c.capacity);
    if (!c.fits) {
      EXPECT_EQ(n, npos);
      continue;
    }
    ASSERT_EQ(n, std::strlen(c.ansi));
    EXPECT_EQ(std::string(out, n), c.ansi);
    if (n < sizeof out) {
      EXPECT_EQ(out[n], '#') << "no terminator written";
    }

    char16_t back[64];
    const std::size_t m = AnsiToUtf16(out, n, back, units);
    ASSERT_EQ(m, units) << "back into exactly as many units";
    EXPECT_EQ(std::u16string(back, m), c.wide);
    // Empty text is skipped because units - 1 would wrap around to a huge capacity.
    if (units > 0) {
      EXPECT_EQ(AnsiToUtf16(out, n, back, units - 1), npos) << "one unit short";
    }
  }
}

TEST(PlatformText, NposMeansUpToTheNul) {
  const char16_t wide[] = u"abc\0def";
  char out[16];
  EXPECT_EQ(Utf16ToAnsi(wide, npos, out, sizeof out), 3u);
  // Seven units are "abc", the embedded NUL and "def"; the literal's own terminator is the eighth
  // and is left out.
  EXPECT_EQ(Utf16ToAnsi(wide, 7, out, sizeof out), 7u) << "an explicit count includes the NUL";
  char16_t back[16];
  EXPECT_EQ(AnsiToUtf16("abc", npos, back, 16), 3u);
  // A null source with a nonzero length is refused with npos, not treated as empty text.
  EXPECT_EQ(Utf16ToAnsi(nullptr, 1, out, sizeof out), npos);
  EXPECT_EQ(AnsiToUtf16(nullptr, 1, back, 16), npos);
}

}  // namespace
}  // namespace obr::platform
