// The own module path and loading libraries by path, with the scripted test driver as the
// library to load (it is built before every test program).
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace obr::platform {
namespace {

// Checks how the platform layer reports the running module's path, loads libraries and opens
// files, using real files on disk. OwnPath fetches the path with a large buffer, and the first
// test derives its capacity limits from that length. The loading tests take the scripted driver
// for success and entries in a temporary directory for failure. The file test goes through UTF-8
// names converted to UTF-16 paths.
std::u16string OwnPath() {
  wchar16 buf[1024];
  const std::size_t n = OwnModulePath(buf, 1024);
  return std::u16string(buf, n);
}

TEST(PlatformModule, OwnPathIsAbsoluteAndNeedsRoomForTheNul) {
  const std::u16string path = OwnPath();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path.find(PathSeparator()), std::u16string::npos);

  struct Case {
    // Counted in UTF-16 units including the NUL, while the result leaves the NUL out. A path of 40
    // units needs a capacity of 41; with 40 the answer is 0, not a shortened path.
    std::size_t capacity;
    std::size_t expected;
    const char* why;
  } cases[] = {
      {path.size() + 1, path.size(), "exactly enough for the path and its NUL"},
      {path.size(), 0, "no room for the NUL: the path does not fit"},
      {1, 0, "only the NUL fits"},
      {0, 0, "no buffer at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    wchar16 buf[1024];
    EXPECT_EQ(OwnModulePath(buf, c.capacity), c.expected);
    // buf is uninitialised, so it is read only when the call reported success.
    if (c.expected != 0) {
      EXPECT_EQ(std::u16string(buf), path);
    }
  }
}

TEST(PlatformModule, LoadFindFree) {
  const std::u16string driver = test::NativePath(std::string(OBR_TEST_BIN_DIR) +
                                                 "/ScriptedZel_Drv_API" + OBR_TEST_LIB_SUFFIX);
  ModuleHandle m = LoadModule(driver.c_str());
  ASSERT_NE(m, nullptr) << test::Utf8(driver);
  EXPECT_NE(FindSymbol(m, "GetFunctionlistAddr"), nullptr);
  EXPECT_NE(FindSymbol(m, "ScriptedDriverControl"), nullptr);
  EXPECT_EQ(FindSymbol(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(FindSymbol(m, "getfunctionlistaddr"), nullptr) << "export names are case-sensitive";
  // A second load of the same path returns the same handle but still counts as a load, so it gets
  // its own FreeModule below.
  ModuleHandle again = LoadModule(driver.c_str());
  EXPECT_EQ(again, m) << "one path, one module: the test shares the driver the library loaded";
  FreeModule(again);
  FreeModule(m);
  // A null handle must be accepted by both FreeModule and FindSymbol, so callers can clean up
  // after a failed load.
  FreeModule(nullptr);
  EXPECT_EQ(FindSymbol(nullptr, "GetFunctionlistAddr"), nullptr);
}

TEST(PlatformModule, LoadFailuresLeaveAnError) {
  test::TempDir dir("platform-module");
  ASSERT_TRUE(dir.Ok());
  const std::u16string notALibrary = dir.File(u"NotALibrary.bin");
  ASSERT_TRUE(test::WriteFileBytes(notALibrary, {'n', 'o', 't', ' ', 'c', 'o', 'd', 'e'}));
  struct Case {
    std::u16string path;
    const char* why;
  } cases[] = {
      {dir.File(u"Missing_Drv_API.so"), "no such file"},
      {notALibrary, "a file that is no library"},
      {dir.Path(), "a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Cleared for each case so that an error left by the previous one cannot satisfy the check
    // below.
    SetLastError(0);
    EXPECT_EQ(LoadModule(c.path.c_str()), nullptr);
    EXPECT_NE(LastError(), 0u);
  }
  // For a null path just the return value is checked, not the error code.
  EXPECT_EQ(LoadModule(nullptr), nullptr);
}

TEST(PlatformFile, OpensByUnicodePath) {
  test::TempDir dir("platform-file");
  ASSERT_TRUE(dir.Ok());
  struct Case {
    const char* name;
    const char* why;
  } cases[] = {
      {"TovikCFG.bin", "ASCII"},
      {"\xE9\x85\x8D\xE7\xBD\xAE-\xC3\xA9.bin", "Chinese and accented letters"},
      {"\xF0\x9F\x94\x91key.log", "a character outside the basic plane (a surrogate pair)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::u16string path = dir.File(test::Utf16(c.name));
    std::FILE* f = OpenFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
    // Append mode must keep the first line, which is why the read below expects "line" at the
    // start and "more" after it.
    f = OpenFile(path.c_str(), "at");
    ASSERT_NE(f, nullptr) << "append in text mode";
    std::fputs("more\n", f);
    std::fclose(f);
    // A reader and a writer at once: no sharing restriction.
    std::FILE* w = OpenFile(path.c_str(), "r+b");
    std::FILE* r = OpenFile(path.c_str(), "rb");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(r, nullptr);
    char buf[32] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, r);
    std::fclose(r);
    std::fclose(w);
    // The text is checked in pieces because text mode may write a different line ending on some
    // platforms.
    EXPECT_EQ(std::string(buf, n).substr(0, 4), "line");
    EXPECT_NE(std::string(buf, n).find("more"), std::string::npos);
    EXPECT_TRUE(test::FileExists(path));
  }
  // Opening for reading must fail on an absent file and not create it.
  EXPECT_EQ(OpenFile(dir.File(u"absent.bin").c_str(), "rb"), nullptr);
}

}  // namespace
}  // namespace obr::platform
