// One run of a PIN dialog on Windows: the window side of a PinEntryRecord. The caller's thread
// waits in the invisible anchor dialog while the dialog thread runs the PIN dialog with its
// filtered message loop; the record's buffers are the only place the PIN is kept.
#pragma once
#include <atomic>

#include "ui/win32/win32_ui.h"
#include "uimodel/pin_entry.h"

namespace obr::win32ui {

struct PinDialogRun final : uimodel::PinEntryView {
  PinDialogRun(uimodel::PinEntryRecord& r, HINSTANCE inst, uimodel::RandomSource& rnd)
      : record(r), resources(inst), random(rnd) {}

  uimodel::PinEntryRecord& record;
  HINSTANCE resources;
  uimodel::RandomSource& random;
  HWND owner = nullptr;
  std::atomic<HWND> anchor{nullptr};
  bool anchorOpened = false;  // the caller's thread only
  HWND dialog = nullptr;
  HWND edits[3] = {};
  HWND ok = nullptr, cancel = nullptr, keyboardButton = nullptr;
  u32 pendingPunct = 0;  // the key code whose key up the loop passes on, 0 when none
  bool shown = false;    // a PIN dialog was created in this run

  uimodel::Focus FocusOf(HWND window) const;
  uimodel::Focus FocusNow() const { return FocusOf(GetFocus()); }
  RECT KeyboardRect() const;

  // PinEntryView
  void GetSelection(u32 field, i32* start, i32* end) override;
  void ShowMasked(u32 field, u32 count, u32 caret) override;
  void SetFocus(uimodel::Focus control) override;
  void SendCommand(bool ok) override;
  bool CapsLockOn() override;
  void ToggleCapsLock() override;
  void Repaint() override;
};

// Runs the anchor dialog on this thread and the PIN dialog on its own thread until the user
// ends it. 0 when a PIN dialog was shown (the record's confirmed flag tells OK from Cancel), else
// RC_DIALOG_CANCELLED.
u32 RunPinDialogOnce(PinDialogRun& run);

// The soft keyboard's window side (soft_keyboard_view.cpp). `mode`: 0 a click at `pt` (client
// coordinates), 1 toggle as the keyboard button does, 2 hide.
void ToggleSoftKeyboard(PinDialogRun& run, int mode, POINT pt);
void PaintSoftKeyboard(PinDialogRun& run, HDC dc);
// Mouse moves: the hand cursor over the button and the shown keyboard, highlights following.
void TrackMouse(PinDialogRun& run, POINT pt);
// Sets the hand cursor over the button and the shown keyboard (true), else the arrow.
bool SetKeyboardCursor(const PinDialogRun& run, POINT pt);

// The list of runs whose dialog is open.
bool ListRun(PinDialogRun* run);
void UnlistRun(PinDialogRun* run);
bool RunListed(const PinDialogRun* run);

}  // namespace obr::win32ui
