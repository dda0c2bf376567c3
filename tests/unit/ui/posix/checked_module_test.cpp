// The extension file is loaded as it was read: a rewrite of the file in place after the check
// does not reach the loaded image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obrion/obr_ui.h"
#include "support/temp_dir.h"
#include "ui/checked_module.h"

namespace obr {
namespace {

TEST(CheckedModuleFile, LoadsTheBytesThatWereReadEvenAfterARewrite) {
  test::TempDir dir;
  const std::u16string path = dir.File(u"ExtUI.so");
  ASSERT_TRUE(test::CopyFileTo(
      test::NativePath(std::string(OBR_TEST_BIN_DIR) + "/TestExtUI" + OBR_TEST_LIB_SUFFIX), path));
  CheckedModuleFile file;
  ASSERT_EQ(file.Open(path.c_str()), 0u);
  std::size_t size = 0;
  ASSERT_TRUE(file.Size(&size));
  std::vector<u8> image(size);
  ASSERT_EQ(file.ReadAll(image.data(), size), 0u);
  // Someone rewrites the file in place between the check and the load.
  ASSERT_TRUE(test::WriteFileBytes(path, std::vector<u8>(size, 0)));
  platform::ModuleHandle module = file.Load();
  ASSERT_NE(module, nullptr);
  EXPECT_NE(platform::FindSymbol(module, OBR_EXTUI_EXPORT_NAME), nullptr);
  platform::FreeModule(module);
}

TEST(CheckedModuleFile, AMissingFileGivesTheSystemsError) {
  test::TempDir dir;
  CheckedModuleFile file;
  EXPECT_NE(file.Open(dir.File(u"absent.so").c_str()), 0u);
  EXPECT_EQ(file.Load(), nullptr);
}

}  // namespace
}  // namespace obr
