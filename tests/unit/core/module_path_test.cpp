#include <gtest/gtest.h>

#include <string>

#include "core/module_path.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace obr {
namespace {

// "<dir>" stands for a directory in the platform's own form, "<lib>" for its library ending.
std::u16string Expand(std::string_view pattern) {
  const std::u16string sep(1, platform::PathSeparator());
  // Ends in a separator, so a pattern puts the file name straight after "<dir>".
  const std::u16string dir = sep == u"/" ? u"/opt/obrion/" : u"C:\\obrion\\";
  std::u16string out = test::Utf16(pattern);
  // Each search starts again from the beginning, so the loop ends only because the replacement
  // does not itself contain the placeholder.
  for (std::size_t at; (at = out.find(u"<dir>")) != std::u16string::npos;) {
    out.replace(at, 5, dir);
  }
  for (std::size_t at; (at = out.find(u"<lib>")) != std::u16string::npos;) {
    out.replace(at, 5, test::Utf16(OBR_TEST_LIB_SUFFIX));
  }
  // Lets a pattern nest directories: where the separator is a slash, "<dir>x_API.d<sep>TovikAPI"
  // becomes "/opt/obrion/x_API.d/TovikAPI".
  for (std::size_t at; (at = out.find(u"<sep>")) != std::u16string::npos;) {
    out.replace(at, 5, sep);
  }
  return out;
}

// Shares its name with the enum. Sibling::DriverLibrary still names the enumerator, because lookup
// of a name before "::" ignores functions.
std::u16string Sibling(Sibling which, const std::u16string& module) {
  wchar16 out[kPathUnits];
  // A non-zero first unit, so that finding 0 after a failure proves the call emptied the buffer
  // itself.
  out[0] = u'?';
  const u32 rc = BuildSiblingPath(which, module.c_str(), out);
  if (rc != 0) {
    EXPECT_EQ(rc, 0xFFFFFFFFu);
    EXPECT_EQ(out[0], 0) << "a failed build leaves no partial name";
    // Expand knows no such placeholder and leaves this text as it is, so a table entry can hold it
    // directly.
    return u"<fails>";
  }
  return out;
}

TEST(SiblingNames, DeriveFromTheTextAroundApi) {
  struct Case {
    const char* module;
    const char* driver;
    const char* config;
    const char* extUi;
    const char* why;
  } cases[] = {
      {"<dir>TovikAPI_pelta<lib>", "<dir>TovikZel_Drv_API_pelta<lib>", "<dir>TovikCFG_pelta.bin",
       "<dir>TovikExtUI_pelta<lib>", "prefix Tovik, suffix _pelta"},
      {"<dir>TovikAPI<lib>", "<dir>TovikZel_Drv_API<lib>", "<dir>TovikCFG.bin",
       "<dir>TovikExtUI<lib>", "empty suffix"},
      {"<dir>TovikAPI_xAPI_y<lib>", "<dir>TovikZel_Drv_API_xAPI_y<lib>",
       "<dir>TovikCFG_xAPI_y.bin", "<dir>TovikExtUI_xAPI_y<lib>",
       "API twice: the first one splits, the second stays in the suffix"},
      {"<dir>API<lib>", "<dir>Zel_Drv_API<lib>", "<dir>CFG.bin", "<dir>ExtUI<lib>",
       "empty prefix and suffix"},
      {"<dir>Tov.ikAPI_p.q<lib>", "<dir>Tov.ikZel_Drv_API_p<lib>", "<dir>Tov.ikCFG_p.bin",
       "<dir>Tov.ikExtUI_p<lib>", "a dot before API belongs to the prefix; the first dot after "
       "it ends the suffix"},
      {"<dir>x_API.d<sep>TovikAPI<lib>", "<dir>x_API.d<sep>TovikZel_Drv_API<lib>",
       "<dir>x_API.d<sep>TovikCFG.bin", "<dir>x_API.d<sep>TovikExtUI<lib>",
       "API in the directory does not count"},
      {"TovikAPI<lib>", "TovikZel_Drv_API<lib>", "TovikCFG.bin", "TovikExtUI<lib>",
       "no directory at all"},
      {"<dir>Tovikapi<lib>", "<fails>", "<fails>", "<fails>", "lower-case api does not count"},
      {"<dir>Tovik<lib>", "<fails>", "<fails>", "<fails>", "no API"},
      {"<dir>APIdir<sep>Tovik<lib>", "<fails>", "<fails>", "<fails>",
       "API only in the directory"},
      {"<dir>TovikAPI_pelta", "<fails>", "<fails>", "<fails>", "no dot after API: no suffix end"},
      {"<dir>Tovik.so.APIx", "<fails>", "<fails>", "<fails>", "dots only before API"},
      {"", "<fails>", "<fails>", "<fails>", "empty path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::u16string module = Expand(c.module);
    EXPECT_EQ(test::Utf8(Sibling(Sibling::DriverLibrary, module)), test::Utf8(Expand(c.driver)));
    EXPECT_EQ(test::Utf8(Sibling(Sibling::ConfigFile, module)), test::Utf8(Expand(c.config)));
    EXPECT_EQ(test::Utf8(Sibling(Sibling::ExtUiLibrary, module)), test::Utf8(Expand(c.extUi)));
  }
}

// The dialog helper is a program: the same frame around "UIHelper", and the platform's program
// ending (none on POSIX) instead of the library's.
TEST(SiblingNames, TheDialogHelperIsAProgramNamedByTheSameRule) {
  const std::u16string exe = test::Utf16(OBR_TEST_EXE_SUFFIX);
  EXPECT_EQ(Sibling(Sibling::UiHelper, Expand("<dir>TovikAPI_pelta<lib>")),
            Expand("<dir>TovikUIHelper_pelta") + exe);
  EXPECT_EQ(Sibling(Sibling::UiHelper, Expand("<dir>TovikAPI<lib>")), Expand("<dir>TovikUIHelper") + exe);
  EXPECT_EQ(Sibling(Sibling::UiHelper, Expand("<dir>Tovik<lib>")), u"<fails>");
}

// The names are built in buffers of 260 units (NUL included): a sibling that would not fit fails
// rather than being cut to a name that could belong to another file.
TEST(SiblingNames, NeverCutToFitTheBuffer) {
  const std::u16string lib = test::Utf16(OBR_TEST_LIB_SUFFIX);
  const std::u16string sep(1, platform::PathSeparator());
  // A directory that makes the module path exactly `length` units long.
  auto moduleOfLength = [&](std::size_t length) {
    const std::u16string name = u"TovikAPI" + lib;
    // The 2 stands for the separators on either side. With a three-unit library ending the name
    // has 11 units, so length 251 needs 238 letters. A length below name.size() + 2 would wrap the
    // unsigned subtraction.
    std::u16string dir = sep + std::u16string(length - name.size() - 2, u'd') + sep;
    return dir + name;
  };
  // The driver name is 8 units longer than the module name ("Zel_Drv_API" for "API").
  struct Case {
    std::size_t moduleLength;
    bool driverFits;
    const char* why;
  } cases[] = {
      {251, true, "driver name of 259 units fits with its NUL"},
      {252, false, "driver name of 260 units does not"},
      {259, false, "longest module path the buffer holds"},
      {260, false, "module path longer than its own buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::u16string module = moduleOfLength(c.moduleLength);
    // The cases sit one unit either side of the limit, so a path of the wrong length would test
    // nothing useful.
    ASSERT_EQ(module.size(), c.moduleLength);
    const std::u16string driver = Sibling(Sibling::DriverLibrary, module);
    if (c.driverFits) {
      EXPECT_EQ(driver.size(), c.moduleLength + 8);
    } else {
      EXPECT_EQ(driver, u"<fails>");
    }
  }
  // The configuration name is shorter than the module's and still fits where the driver's fails.
  EXPECT_NE(Sibling(Sibling::ConfigFile, moduleOfLength(255)), u"<fails>");
}

// The directory keeps its trailing separator, while "API" and the library ending belong to none of
// the parts. A null argument gives the same code as a name without API.
TEST(SiblingNames, SplitGivesTheThreeParts) {
  ModulePathParts parts;
  const std::u16string module = Expand("<dir>TovikAPI_pelta<lib>");
  ASSERT_EQ(SplitModulePath(module.c_str(), &parts), 0u);
  EXPECT_EQ(std::u16string(parts.directory), Expand("<dir>"));
  EXPECT_EQ(std::u16string(parts.prefix), u"Tovik");
  EXPECT_EQ(std::u16string(parts.suffix), u"_pelta");
  EXPECT_EQ(SplitModulePath(nullptr, &parts), 0xFFFFFFFFu);
  EXPECT_EQ(SplitModulePath(module.c_str(), nullptr), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace obr
