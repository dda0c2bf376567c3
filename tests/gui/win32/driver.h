// Drives the dialogs of this process from a second thread, as a user would: finds a dialog by
// class and title, reads its controls through the Win32 API, types with SendInput, clicks at
// screen points and presses buttons. Screenshots come from ImageMagick on the virtual display.
#pragma once
#include <windows.h>

#include <string>

namespace obr::guitest {

// The first visible top-level dialog (class "#32770") of this process whose title is `title`
// (any title when empty), waited for up to `ms`; null when none came.
HWND WaitDialog(const std::wstring& title, DWORD ms = 10000);
// Waits until `dialog` is gone (destroyed or hidden).
bool WaitGone(HWND dialog, DWORD ms = 10000);

std::wstring Text(HWND window);
std::wstring ItemText(HWND dialog, int id);
std::u16string U16(const std::wstring& s);
std::wstring W(const std::u16string& s);

// Types `text` (printable ASCII, and '\t' for Tab) into the focused window with SendInput.
void Type(const std::string& text);
// One key press and release.
void Press(WORD vk);
bool CapsLockOn();
// A left click at a screen point, with SendInput.
void Click(POINT screen);
// Presses a dialog button (BM_CLICK on its thread).
void PressButton(HWND dialog, int id);

// Runs a command of the host system and waits for it: under Wine, a Unix program (absolute
// path). The command's standard output comes back.
std::string Host(const std::string& command);
// The folder for screenshots (a host path), from OBR_GUI_SHOTS; empty when not set.
std::string ShotDir();
// Grabs the window's rectangle from the display into `<ShotDir>/<name>.png`; the image's pixel
// signature, or empty when no screenshot could be taken.
std::string Screenshot(HWND window, const std::string& name);
// Whether the PNG has more than one colour.
bool ShotHasDetail(const std::string& name);

}  // namespace obr::guitest
