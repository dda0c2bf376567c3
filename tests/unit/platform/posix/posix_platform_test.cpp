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

TEST(PlatformPosix, OwnPathIsTheExecutable) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  wchar16 buf[PATH_MAX];
  const std::size_t units = OwnModulePath(buf, PATH_MAX);
  EXPECT_EQ(test::Utf8(std::u16string(buf, units)), std::string(exe, static_cast<std::size_t>(n)));
  EXPECT_TRUE(test::Utf8(std::u16string(buf, units)).ends_with("/unit_platform"));
}

TEST(PlatformPosix, SystemDirectoryIsEtcObrion) {
  wchar16 buf[32];
  ASSERT_EQ(SystemDirectory(buf, 32), 11u);
  EXPECT_EQ(std::u16string(buf), u"/etc/obrion");
  EXPECT_EQ(PathSeparator(), u'/');
}

TEST(PlatformPosix, Utf8IsTheAnsiCodePage) {
  struct Case {
    std::u16string wide;
    std::string utf8;
    const char* why;
  } cases[] = {
      {u"\u00e9", "\xC3\xA9", "two-byte sequence"},
      {u"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87", "three-byte sequences (Chinese)"},
      {u"\U0001F511", "\xF0\x9F\x94\x91", "surrogate pair to a four-byte sequence"},
      {u"\uffff", "\xEF\xBF\xBF", "highest basic-plane value"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", "highest code point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    char out[16];
    ASSERT_EQ(Utf16ToAnsi(c.wide.data(), c.wide.size(), out, sizeof out), c.utf8.size());
    EXPECT_EQ(std::string(out, c.utf8.size()), c.utf8);
    EXPECT_EQ(Utf16ToAnsi(c.wide.data(), c.wide.size(), out, c.utf8.size() - 1), npos)
        << "a multi-byte character is never cut";
    wchar16 back[8];
    ASSERT_EQ(AnsiToUtf16(c.utf8.data(), c.utf8.size(), back, 8), c.wide.size());
    EXPECT_EQ(std::u16string(back, c.wide.size()), c.wide);
    if (c.wide.size() == 2) {
      EXPECT_EQ(AnsiToUtf16(c.utf8.data(), c.utf8.size(), back, 1), npos)
          << "a surrogate pair is never cut";
    }
  }
}

TEST(PlatformPosix, MalformedTextIsRejected) {
  struct Wide {
    std::u16string text;
    const char* why;
  } wide[] = {
      {u"a\xD800", "high surrogate at the end"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "high surrogate without its low half"},
      {std::u16string(1, char16_t(0xDC00)), "lone low surrogate"},
  };
  for (const auto& c : wide) {
    SCOPED_TRACE(c.why);
    char out[16];
    EXPECT_EQ(Utf16ToAnsi(c.text.data(), c.text.size(), out, sizeof out), npos);
  }
  struct Narrow {
    std::string text;
    const char* why;
  } narrow[] = {
      {"\x80", "continuation byte first"},
      {"\xC3", "sequence cut short"},
      {"\xC3(", "bad continuation"},
      {"\xC0\xAF", "overlong '/' (a classic path trick)"},
      {"\xE0\x80\xAF", "overlong three-byte '/'"},
      {"\xED\xA0\x80", "an encoded surrogate"},
      {"\xF4\x90\x80\x80", "beyond U+10FFFF"},
      {"\xFF", "never valid"},
  };
  for (const auto& c : narrow) {
    SCOPED_TRACE(c.why);
    wchar16 out[16];
    EXPECT_EQ(AnsiToUtf16(c.text.data(), c.text.size(), out, 16), npos);
  }
}

// Sets the three locale variables for one scope and restores them after.
struct LocaleEnv {
  LocaleEnv(const char* all, const char* messages, const char* lang)
      : all_("LC_ALL", all), messages_("LC_MESSAGES", messages), lang_("LANG", lang) {}
  test::ScopedEnv all_, messages_, lang_;
};

TEST(PlatformPosix, LanguageFromTheLocale) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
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
    LocaleEnv env(c.all, c.messages, c.lang);
    EXPECT_EQ(SystemDefaultLangId(), c.expected);
  }
}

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
  EXPECT_FALSE(TerminateThreadForcibly(t, 22)) << "POSIX refuses; the thread runs on";
  EXPECT_TRUE(ThreadActive(t));
  s.stop = true;
  EXPECT_TRUE(WaitThread(t, 30000));
  CloseThread(t);
}

}  // namespace
}  // namespace obr::platform
