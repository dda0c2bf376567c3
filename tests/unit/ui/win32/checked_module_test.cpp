// The extension file stays open without write or delete sharing from the check to the load, so
// it can be neither rewritten nor replaced in between.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obrion/obr_ui.h"
#include "support/temp_dir.h"
#include "ui/checked_module.h"

namespace obr {
namespace {

TEST(CheckedModuleFile, NoOneCanWriteOrReplaceTheFileBeforeItIsLoaded) {
  test::TempDir dir;
  const std::u16string path = dir.File(u"ExtUI.dll");
  const std::u16string other = dir.File(u"Other.dll");
  const std::u16string src =
      test::NativePath(std::string(OBR_TEST_BIN_DIR) + "/TestExtUI" + OBR_TEST_LIB_SUFFIX);
  ASSERT_TRUE(test::CopyFileTo(src, path));
  ASSERT_TRUE(test::CopyFileTo(src, other));
  auto w = [](const std::u16string& p) { return reinterpret_cast<const wchar_t*>(p.c_str()); };
  CheckedModuleFile file;
  ASSERT_EQ(file.Open(path.c_str()), 0u);
  std::size_t size = 0;
  ASSERT_TRUE(file.Size(&size));
  std::vector<u8> image(size);
  ASSERT_EQ(file.ReadAll(image.data(), size), 0u);
  HANDLE writer = CreateFileW(w(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(MoveFileExW(w(other), w(path), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(DeleteFileW(w(path)));
  platform::ModuleHandle module = file.Load();
  ASSERT_NE(module, nullptr);
  EXPECT_NE(platform::FindSymbol(module, OBR_EXTUI_EXPORT_NAME), nullptr);
  file.Close();
  platform::FreeModule(module);
}

}  // namespace
}  // namespace obr
