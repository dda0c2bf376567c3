// The built-in dialogs on Windows: the front end of the UI operations, drawn from the library's
// own resources. The library installs it at process attach; a test program builds one over its
// own copy of the resources and may put a scripted random source in place of the system's, so
// that it knows where the shuffled keys lie.
#pragma once
// First: it takes back <windows.h>'s MessageBox macro before the front end declares the name.
#include "ui/win32/win32_ui.h"

#include "ui/ui_front_end.h"
#include "uimodel/soft_keyboard.h"

namespace obr::win32ui {

class Win32Dialogs final : public UiFrontEnd {
 public:
  explicit Win32Dialogs(HINSTANCE resources) : resources_(resources) {}
  // The source of the keyboard's shuffle; null: the system's CSPRNG.
  void SetRandomSource(uimodel::RandomSource* random) { random_ = random; }

  u32 RunPinDialog(uimodel::PinEntryRecord& record, OBR_HWND owner) override;
  bool SelectDevice(ObrSelToken& token, const uimodel::DialogTexts& texts) override;
  u32 MessageBox(OBR_HWND owner, const std::u16string& text, const std::u16string& caption,
                 MessageStyle style) override;
  u32 ShowInfo(const std::u16string& text, OBR_HWND owner) override;
  void CloseInfo() override;

 private:
  HINSTANCE resources_;
  uimodel::RandomSource* random_ = nullptr;
  uimodel::SystemRandomSource system_;
};

// Registers the library's own dialogs (resources in `module`) as the UI front end.
void InstallWin32Dialogs(HINSTANCE module);

// The records of the PIN dialog runs in progress (normally none or one), for the dialog thread's
// loop and for tests that look at the keyboard a dialog shows.
const uimodel::PinEntryRecord* ActivePinRecord();

}  // namespace obr::win32ui
