// The fresh-library helper: copies are loadable, named by the sibling rule, and independent.
#include <gtest/gtest.h>

#include "support/fresh_library.h"

namespace obr::test {
namespace {

// Checks that a FreshLibrary works on its own copy of the library, with the driver and
// configuration paths derived from the module name. The options decide what is put on disk and
// whether the copy is loaded, so the naming and placement tests turn loading off and look at files
// alone. The last test holds two loaded copies at once and reads the drivers' call logs to tell
// which copy ran.
TEST(HarnessFreshLibrary, LoadsACopyAndFillsTheTables) {
  FreshLibrary lib;
  ASSERT_TRUE(lib.Loaded());
  EXPECT_NE(Utf8(lib.LibraryPath()).find("API"), std::string::npos);
  EXPECT_NE(lib.LibraryPath(), StagedLibraryPath());
  EXPECT_EQ(lib.MainGetterResult(), 0u);
  EXPECT_EQ(lib.Main().u4Major, 1u);
  EXPECT_EQ(lib.Main().u4Minor, 2u);
  EXPECT_NE(lib.Main().ObrEnumDev, nullptr);
  EXPECT_NE(lib.Main().ObrGetAdminPinInfo, nullptr);
  EXPECT_NE(lib.Aux().ObrAuxGenRandom, nullptr);
  EXPECT_NE(lib.Cfg().ObrCfgOpen, nullptr);
  EXPECT_NE(lib.Ui().ObrUIGetPin, nullptr);
  EXPECT_TRUE(lib.HasScriptedDriver());
  EXPECT_TRUE(FileExists(lib.DriverPath()));
}

// The first "API" in the module name becomes "Zel_Drv_API" for the driver; for the configuration
// it becomes "CFG" and the library suffix becomes ".bin". So XAPIYAPI gives XZel_Drv_APIYAPI and
// XCFGYAPI.bin, with the second "API" left as it was.
TEST(HarnessFreshLibrary, SiblingNamesFollowTheModuleName) {
  const std::string suffix = OBR_TEST_LIB_SUFFIX;
  struct Case {
    std::string module;
    std::string driver;
    std::string config;
    const char* why;
  } cases[] = {
      {"TovikAPI_pelta" + suffix, "TovikZel_Drv_API_pelta" + suffix, "TovikCFG_pelta.bin",
       "prefix and suffix around API"},
      {"XAPIYAPI" + suffix, "XZel_Drv_APIYAPI" + suffix, "XCFGYAPI.bin", "the first API counts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FreshLibraryOptions o;
    o.moduleName = c.module;
    o.load = false;
    FreshLibrary lib(o);
    EXPECT_TRUE(FileExists(lib.Dir().File(Utf16(c.module))));
    EXPECT_TRUE(FileExists(lib.Dir().File(Utf16(c.driver))));
    EXPECT_EQ(lib.DriverPath(), lib.Dir().File(Utf16(c.driver)));
    EXPECT_EQ(lib.ConfigPath(), lib.Dir().File(Utf16(c.config)));
  }
}

TEST(HarnessFreshLibrary, DriverAndConfigurationCanBeLeftOut) {
  FreshLibraryOptions o;
  o.driverLater = true;
  o.config = ConfigKind::None;
  o.load = false;
  FreshLibrary lib(o);
  // Both paths are answered while nothing exists there yet, which lets PlaceDriver and WriteConfig
  // fill them later.
  EXPECT_FALSE(FileExists(lib.DriverPath()));
  EXPECT_FALSE(FileExists(lib.ConfigPath()));
  EXPECT_FALSE(lib.HasScriptedDriver());
  ASSERT_TRUE(lib.PlaceDriver());
  EXPECT_TRUE(FileExists(lib.DriverPath()));
  EXPECT_TRUE(lib.HasScriptedDriver());
  ASSERT_TRUE(lib.WriteConfig({1, 2, 3}));
  std::vector<u8> back;
  ASSERT_TRUE(ReadFileBytes(lib.ConfigPath(), back));
  EXPECT_EQ(back, (std::vector<u8>{1, 2, 3}));
}

TEST(HarnessFreshLibrary, TwoCopiesHaveTheirOwnGlobalsAndDrivers) {
  FreshLibrary a;
  FreshLibrary b;
  ASSERT_TRUE(a.Loaded());
  ASSERT_TRUE(b.Loaded());
  EXPECT_NE(a.Module(), b.Module());
  // Different function addresses show two mapped modules, not one module handed out twice with
  // shared globals.
  EXPECT_NE(a.Main().ObrEnumDev, b.Main().ObrEnumDev);
  a.Driver().Present({"USBKey-A"});
  u32 ports[32];
  u32 count = 32;
  ASSERT_EQ(a.Main().ObrEnumDev(ports, &count), 0u);
  EXPECT_EQ(count, 1u);
  EXPECT_GE(a.Driver().Count(3), 1u) << "a initialised through its own driver";
  // This has to be read before b makes its first call, because from then on b's own calls may
  // appear in its log.
  EXPECT_EQ(b.Driver().Count(3), 0u) << "b is still uninitialised, its driver untouched";
  // count is the array's capacity going in and the number of devices coming out, so the 1 left by
  // a's call must be replaced.
  count = 32;
  ASSERT_EQ(b.Main().ObrEnumDev(ports, &count), 0u);
  EXPECT_EQ(count, 0u) << "b's driver has no device";
}

}  // namespace
}  // namespace obr::test
