// The PIN dialogs' keystroke engine, without windows. The PIN never passes through an edit
// control: every keystroke and every click on the soft keyboard is applied here to the record's
// own buffers, and the front end's edits only show one "*" per character. The front end (a
// Win32 or Linux dialog, or a test) implements PinEntryView; the record holds everything else.
#pragma once
#include <string>

#include "base/types.h"
#include "uimodel/soft_keyboard.h"

namespace obr::uimodel {

// A PIN buffer holds at most this many characters (and a NUL), whatever the caller's maximum.
inline constexpr u32 kPinFieldChars = 32;
inline constexpr std::size_t kPinFieldBytes = kPinFieldChars + 1;

// The controls of a PIN dialog that the engine tells apart.
enum class Focus : u32 { kNone, kEdit1, kEdit2, kEdit3, kOk, kCancel, kOther };

// What the engine needs of the dialog it runs in.
class PinEntryView {
 public:
  virtual ~PinEntryView() = default;
  // The selection (start, end) of the edit of field 0, 1 or 2; the caret when they are equal.
  virtual void GetSelection(u32 field, i32* start, i32* end) = 0;
  // Shows `count` asterisks in the edit of `field` and puts its caret at `caret`.
  virtual void ShowMasked(u32 field, u32 count, u32 caret) = 0;
  virtual void SetFocus(Focus control) = 0;
  // The OK (true) or Cancel (false) command, as if the button had been pressed.
  virtual void SendCommand(bool ok) = 0;
  // The system's Caps Lock toggle state, and its flip by a synthesized press and release.
  virtual bool CapsLockOn() = 0;
  virtual void ToggleCapsLock() = 0;
  virtual void Repaint() = 0;
};

// One run of a PIN dialog: its keyboard, its focus and its three PIN buffers. Wiped on Reset
// and when it goes.
struct PinEntryRecord {
  // keyboard part
  u32 m_bKeyboardVisible;
  u32 m_bKeyboardShuffled;
  u32 m_bShift;
  Rect m_rcKeyboard;
  SoftKey m_keys[kKeyCount];
  u32 m_u4KeyCount;
  i32 m_iSavedWidth, m_iSavedHeight;
  Focus m_focus;
  // the dialog: how many PIN edits it has (1, or 3 for the change dialogs)
  u32 m_u4EditCount;
  // first field (the PIN or the old PIN), second (the new PIN), third (the confirmation)
  char m_szPin[3][kPinFieldBytes];
  u32 m_bClosed;
  u32 m_u4DialogId;
  u32 m_bConfirmed;
  u32 m_u4LangId;
  i32 m_iEditShift;
  SoftKey* m_pKeyUnderMouse;
  u32 m_u4PinType;
  u32 m_u4MaxPinLen;  // the caller's maximum, as given

  PinEntryRecord() { Reset(0, 0, 0, 0); }
  PinEntryRecord(const PinEntryRecord&) = delete;
  PinEntryRecord& operator=(const PinEntryRecord&) = delete;
  ~PinEntryRecord();
  // Wipes and zeroes the record, then sets what a new run starts with.
  void Reset(u32 dialogId, u32 langId, u32 pinType, u32 maxPinLen);
  // The number of characters a field accepts: the caller's maximum, at most 32.
  u32 FieldLimit() const { return m_u4MaxPinLen < kPinFieldChars ? m_u4MaxPinLen : kPinFieldChars; }
  u32 FieldLength(u32 field) const;
};

// The number of PIN edits of a dialog resource: 3 for the change dialogs (145, 1266), else 1.
u32 EditCountForDialog(u32 dialogId);

// Applies one key (the soft keyboard's slot, or -1 for keys that have none, and its code) to
// the focused PIN buffer: Enter and Tab move the focus or confirm, Backspace (8) and forward
// delete (190) delete, Shift flips the Shift state, any other key inserts its character.
void EditPinBuffer(PinEntryRecord& record, PinEntryView& view, int slot, u32 code);

// Keystrokes from the dialog's message loop. Key downs: only Tab, Enter, Shift, Caps Lock and
// Delete arrive (virtual-key codes). Characters: Backspace and 32..128; any other is ignored,
// and so is any character no key carries (the blank among them). Key ups: clear highlights and,
// for Shift, the Shift state. `focus` is the control that has the focus now.
void OnPinKeyDown(PinEntryRecord& record, PinEntryView& view, Focus focus, u32 virtualKey);
void OnPinChar(PinEntryRecord& record, PinEntryView& view, Focus focus, u32 ch);
void OnPinKeyUp(PinEntryRecord& record, PinEntryView& view, u32 virtualKey);

// A left click at (x, y) outside the keyboard button, in client coordinates: with the keyboard
// shown and the focus in a PIN edit, the key under the point is pressed (Caps Lock flips the
// system's toggle) and highlighted.
void ClickSoftKeyboard(PinEntryRecord& record, PinEntryView& view, Focus focus, i32 x, i32 y);
// The mouse moved to (x, y): the key under it is highlighted and the previous one no longer.
// True when a highlight changed (the front end repaints).
bool TrackSoftKeyboardMouse(PinEntryRecord& record, i32 x, i32 y);

// The check when the user confirmed. 0 when the entry is accepted; otherwise the number of the
// catalogue text that explains why (4 too short, 6 new PINs differ, 26 new equal to old), and
// `message` the text as it is shown.
u32 ValidatePinEntry(const PinEntryRecord& record, u32 minPinLen, u32 pinNameFlag,
                     std::u16string* message);

// The texts a dialog shows when it opens, by dialog resource and PIN type.
struct DialogTexts {
  std::u16string title;
  std::u16string prompt;     // control 1009 (PIN entry) or the explanation 1000 (first change)
  std::u16string labels[3];  // 1019, and for the change dialogs 1020 and 1024
  std::u16string ok, cancel;
};
DialogTexts PinDialogTexts(u32 dialogId, u32 pinType, u32 lang, u32 pinNameFlag, u32 minPinLen,
                           u32 maxPinLen);
DialogTexts SelectDialogTexts(u32 lang, u32 pinNameFlag);

}  // namespace obr::uimodel
