// The library's lifecycle through a real, freshly loaded copy: the init gate as ObrEnumDev meets
// it, retries after a failed initialisation, and library control.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/fresh_library.h"

namespace obr::test {
namespace {

u32 EnumDev(FreshLibrary& lib) {
  u32 ports[32];
  u32 count = 32;
  return lib.Main().ObrEnumDev(ports, &count);
}

std::string Lib(const char* stem) { return std::string(stem) + OBR_TEST_LIB_SUFFIX; }

// A first attempt fails for a reason outside the library; once the cause is gone the next call
// initialises, in the same loaded copy.
TEST(InitThroughEnumDev, FailedInitialisationSucceedsOnceTheCauseIsGone) {
  struct Case {
    const char* why;
    std::function<void(FreshLibraryOptions&)> options;
    std::function<void(FreshLibrary&)> breakIt;  // before the first attempt
    u32 failure;
    std::function<void(FreshLibrary&)> mend;
    u32 tableFills;  // calls of the driver's GetFunctionlistAddr over the three attempts
  };
  const Case cases[] = {
      {"driver library missing",
       [](FreshLibraryOptions& o) { o.driverLater = true; }, [](FreshLibrary&) {}, RC_NOT_FOUND,
       [](FreshLibrary& lib) { ASSERT_TRUE(lib.PlaceDriver()); }, 1},
      {"a library without GetFunctionlistAddr in the driver's place; replacing the file works "
       "only because the failed attempt let it go",
       [](FreshLibraryOptions& o) { o.driverLater = true; },
       [](FreshLibrary& lib) {
         ASSERT_TRUE(CopyFileTo(StagedLibraryPath(), lib.DriverPath()));
       },
       RC_NO_MEMORY,
       [](FreshLibrary& lib) {
         // Windows refuses to delete a library file that is still loaded.
         ASSERT_TRUE(RemoveFile(lib.DriverPath())) << "the failed attempt kept it loaded";
         ASSERT_TRUE(lib.PlaceDriver());
       },
       1},
      {"the initial scan fails: the driver's code comes back untranslated by the gate",
       [](FreshLibraryOptions&) {}, [](FreshLibrary& lib) { lib.Driver().Answer(3, SAR_FAIL); },
       SAR_FAIL, [](FreshLibrary& lib) { lib.Driver().BuiltIn(3); },
       3},  // every attempt fills the table afresh
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FreshLibraryOptions options;
    c.options(options);
    FreshLibrary lib(options);
    ASSERT_TRUE(lib.Loaded());
    c.breakIt(lib);
    EXPECT_EQ(EnumDev(lib), c.failure);
    EXPECT_EQ(EnumDev(lib), c.failure) << "each call tries again and fails again";
    c.mend(lib);
    EXPECT_EQ(EnumDev(lib), 0u);
    EXPECT_EQ(lib.Driver().Count(SCRIPTED_SLOT_GET_FUNCTION_LIST), c.tableFills);
  }
}

TEST(InitThroughEnumDev, ModuleNameWithoutApiFailsEveryCall) {
  FreshLibraryOptions options;
  options.moduleName = Lib("Tovikapi");  // lower case does not count
  FreshLibrary lib(options);
  ASSERT_TRUE(lib.Loaded());
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(EnumDev(lib), 0xFFFFFFFFu);
  }
  EXPECT_EQ(lib.Driver().Count(SCRIPTED_SLOT_GET_FUNCTION_LIST), 0u) << "no driver was named";
}

TEST(InitThroughEnumDev, SiblingsFollowTheModuleName) {
  FreshLibraryOptions options;
  options.moduleName = Lib("TovikAPI_pelta");
  FreshLibrary lib(options);
  ASSERT_TRUE(lib.Loaded());
  EXPECT_EQ(Utf8(lib.DriverPath()), Utf8(lib.Dir().File(Utf16(Lib("TovikZel_Drv_API_pelta")))));
  EXPECT_EQ(EnumDev(lib), 0u);
  EXPECT_EQ(lib.Driver().Count(SCRIPTED_SLOT_GET_FUNCTION_LIST), 1u);
}

TEST(ObrLibControl, ReturnsTheLibraryToItsUninitialisedState) {
  FreshLibrary lib;
  ASSERT_TRUE(lib.Loaded());
  auto control = [&](u32 command) { return lib.Main().ObrLibControl(7, command, 8, 9); };

  EXPECT_EQ(control(1), 0u) << "before any initialisation: no driver to tell";
  EXPECT_EQ(lib.Driver().Count(111), 0u);

  ASSERT_EQ(EnumDev(lib), 0u);
  const u32 scans = lib.Driver().Count(3);
  for (u32 command : {0u, 2u}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(control(command), 0u);
    ASSERT_EQ(EnumDev(lib), 0u);
    EXPECT_EQ(lib.Driver().Count(3), scans) << "still initialised: no new scan";
  }
  EXPECT_EQ(lib.Driver().Count(111), 0u);

  // The driver's answer comes back as it is; a translated code would read 0xC0450008.
  lib.Driver().Answer(111, SAR_INVALIDPARAMERR);
  EXPECT_EQ(control(1), SAR_INVALIDPARAMERR);
  const std::vector<DriverCall> calls = lib.Driver().Calls(111);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Arg(0), 0u);
  EXPECT_EQ(calls[0].Arg(1), 1u);
  EXPECT_EQ(calls[0].Arg(2), 0u);
  EXPECT_EQ(calls[0].Arg(3), 0u);

  const u32 fills = lib.Driver().Count(SCRIPTED_SLOT_GET_FUNCTION_LIST);
  ASSERT_EQ(EnumDev(lib), 0u);
  EXPECT_GT(lib.Driver().Count(3), scans) << "the whole initialisation ran again";
  EXPECT_GT(lib.Driver().Count(SCRIPTED_SLOT_GET_FUNCTION_LIST), fills) << "table refilled";
}

TEST(ObrLibControl, DriverWithoutTheSlotStillClearsTheFlag) {
  FreshLibrary lib;
  ASSERT_TRUE(lib.Loaded());
  lib.Driver().Omit(111);  // before the library fills its table
  ASSERT_EQ(EnumDev(lib), 0u);
  const u32 scans = lib.Driver().Count(3);
  EXPECT_EQ(lib.Main().ObrLibControl(0, 1, 0, 0), 0u);
  ASSERT_EQ(EnumDev(lib), 0u);
  EXPECT_GT(lib.Driver().Count(3), scans);
}

}  // namespace
}  // namespace obr::test
