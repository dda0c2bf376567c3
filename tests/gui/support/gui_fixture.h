// The fixture of the GUI tests: a fresh library copy with the test build of the helper beside
// it, and the Gui that drives its dialogs. Without a display the test is skipped, or fails
// under CI=true.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/fresh_library.h"
#include "support/gui_driver.h"

namespace obr::test::gui {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!DisplayOrSkipReason(&why)) {
      if (UnderCi()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    FreshLibraryOptions options;
    options.driver = DriverKind::None;
    options.uiHelper = true;
    lib_ = std::make_unique<FreshLibrary>(options);
    ASSERT_TRUE(lib_->Loaded());
    gui_ = std::make_unique<Gui>();
  }
  void TearDown() override {
    gui_.reset();
    lib_.reset();
  }
  ObrUIFunctionList& Ui() { return lib_->Ui(); }
  Gui& G() { return *gui_; }

  std::unique_ptr<FreshLibrary> lib_;
  std::unique_ptr<Gui> gui_;
};

inline const char* LangName(u32 lang) { return lang == 1 ? "zh-cn" : lang == 3 ? "zh-tw" : "en"; }

}  // namespace obr::test::gui
