// What only the POSIX platform layer promises.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace obr::platform {
namespace {

// The expected path comes from the kernel's link /proc/self/exe, so the test compares
// OwnModulePath with an independent source. The last check also ties it to the name of the test
// binary: renaming the unit_platform target makes it fail.
TEST(PlatformPosix, OwnPathIsTheExecutable) {
  char exe[PATH_MAX];
  // readlink writes no terminating NUL, so the string below is built from the returned length n.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  wchar16 buf[PATH_MAX];
  const std::size_t units = OwnModulePath(buf, PATH_MAX);
  EXPECT_EQ(test::Utf8(std::u16string(buf, units)), std::string(exe, static_cast<std::size_t>(n)));
  EXPECT_TRUE(test::Utf8(std::u16string(buf, units)).ends_with("/unit_platform"));
}

TEST(PlatformPosix, SystemDirectoryIsEtcObrion) {
  wchar16 buf[32];
  // The return value counts units without the terminator: "/etc/" is 5 and "obrion" is 6, which
  // makes 11. The next check reads buf as a terminated string, so the NUL must be written as well.
  ASSERT_EQ(SystemDirectory(buf, 32), 11u);
  EXPECT_EQ(std::u16string(buf), u"/etc/obrion");
  EXPECT_EQ(PathSeparator(), u'/');
}

// The codec itself, its strictness and its limits, is the base layer's (tests/unit/base); here
// only that the ANSI code page is UTF-8 through it.
TEST(PlatformPosix, Utf8IsTheAnsiCodePage) {
  // One character of the basic plane and one beyond it, so that units and bytes differ: 1 + 2
  // UTF-16 units (the second is a surrogate pair) against 3 + 4 UTF-8 bytes.
  const std::u16string wide = u"\u4e2d\U0001F511";
  const std::string utf8 = "\xE4\xB8\xAD\xF0\x9F\x94\x91";
  char out[16];
  ASSERT_EQ(Utf16ToAnsi(wide.data(), wide.size(), out, sizeof out), utf8.size());
  EXPECT_EQ(std::string(out, utf8.size()), utf8);
  wchar16 back[8];
  ASSERT_EQ(AnsiToUtf16(utf8.data(), utf8.size(), back, 8), wide.size());
  EXPECT_EQ(std::u16string(back, wide.size()), wide);
  // C0 AF is an overlong form of '/'. A strict decoder refuses it with npos instead of yielding a
  // slash.
  EXPECT_EQ(AnsiToUtf16("\xC0\xAF", 2, back, 8), npos) << "and as strict";
}

// Sets the three locale variables for one scope and restores them after.
struct LocaleEnv {
  // The table passes null for a variable that is not set and "" for one set to nothing; the two
  // are separate cases there.
  LocaleEnv(const char* all, const char* messages, const char* lang)
      : all_("LC_ALL", all), messages_("LC_MESSAGES", messages), lang_("LANG", lang) {}
  test::ScopedEnv all_, messages_, lang_;
};

TEST(PlatformPosix, LanguageFromTheLocale) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    // A Windows LANGID: the primary language in the low 10 bits, the sub-language above them. Hong
    // Kong is (3 << 10) | 0x04 = 0x0C04.
    u16 expected;
    const char* why;
  } cases[] = {
      {nullptr, nullptr, "zh_CN.UTF-8", 0x0804, "Simplified Chinese (PRC)"},
      {nullptr, nullptr, "zh_TW.UTF-8", 0x0404, "Traditional Chinese (Taiwan)"},
      {nullptr, nullptr, "zh_HK.UTF-8", 0x0C04, "Hong Kong: sub-language 3, Traditional"},
      {nullptr, nullptr, "zh_SG", 0x1004, "Singapore: sub-language 4"},
      {nullptr, nullptr, "zh_MO.UTF-8", 0x1404, "Macau: sub-language 5"},
      {nullptr, nullptr, "zh", 0x0804, "Chinese without territory: Simplified"},
      {nullptr, nullptr, "en_US.UTF-8", 0x0409, "English (United States)"},
      {nullptr, nullptr, "en_GB.ISO-8859-1", 0x0809, "English (United Kingdom)"},
      {nullptr, nullptr, "en_XX", 0x0409, "unknown territory: the language's default"},
      {nullptr, nullptr, "ja_JP.eucJP", 0x0411, "Japanese"},
      {nullptr, nullptr, "de_DE@euro", 0x0407, "modifier ignored"},
      {nullptr, nullptr, "C.UTF-8", 0x0409, "C locale"},
      {nullptr, nullptr, "POSIX", 0x0409, "POSIX locale"},
      {nullptr, nullptr, "xx_YY", 0x0409, "unknown language"},
      {nullptr, nullptr, nullptr, 0x0409, "nothing set"},
      {"zh_TW.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8", 0x0404, "LC_ALL wins"},
      {nullptr, "zh_TW.UTF-8", "en_US.UTF-8", 0x0404, "LC_MESSAGES before LANG"},
      {"", "", "zh_CN.UTF-8", 0x0804, "empty variables count as unset"},
      {nullptr, nullptr, "zhx_CN", 0x0409, "a longer language code is not Chinese"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Built anew for each row and destroyed at the end of it, so no row sees the locale of the one
    // before. The rows expect different results within one process, so the language must be read
    // from the environment on each call and not cached.
    LocaleEnv env(c.all, c.messages, c.lang);
    EXPECT_EQ(SystemDefaultLangId(), c.expected);
  }
}

// Shared with the spinning thread by pointer, so it has to outlive that thread; the test waits for
// the thread's end before the object goes out of scope.
struct Spinner {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
};

u32 Spin(void* p) {
  auto* s = static_cast<Spinner*>(p);
  while (!s->stop.load()) SleepMs(1);
  s->done = true;
  return 0;
}

TEST(PlatformPosix, NoForcedTermination) {
  Spinner s;
  ThreadHandle t = nullptr;
  ASSERT_EQ(StartThread(&t, &Spin, &s), 0u);
  // A non-fatal check on purpose of order: leaving the test here would destroy the Spinner while
  // the thread still polls it. The thread ends only through the stop flag set below.
  EXPECT_FALSE(TerminateThreadForcibly(t, 22)) << "POSIX refuses; the thread runs on";
  EXPECT_TRUE(ThreadActive(t));
  s.stop = true;
  EXPECT_TRUE(WaitThread(t, 30000));
  CloseThread(t);
}

}  // namespace
}  // namespace obr::platform
