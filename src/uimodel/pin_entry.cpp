#include "uimodel/pin_entry.h"

#include <cstring>

#include "base/secure_wipe.h"
#include "uimodel/ui_text.h"

namespace obr::uimodel {
namespace {

constexpr u32 kDialogPin = 101;
constexpr u32 kDialogChange = 145;
constexpr u32 kDialogFirstChange = 1266;
constexpr u32 kStorageBase = 0x80010000u;

int FieldOf(Focus f) {
  switch (f) {
    case Focus::kEdit1: return 0;
    case Focus::kEdit2: return 1;
    case Focus::kEdit3: return 2;
    default: return -1;
  }
}
Focus EditFocus(u32 field) { return static_cast<Focus>(static_cast<u32>(Focus::kEdit1) + field); }

bool InPinEdit(const PinEntryRecord& r, Focus f) {
  const int field = FieldOf(f);
  return field >= 0 && static_cast<u32>(field) < r.m_u4EditCount;
}

void Enter(PinEntryRecord& r, PinEntryView& view);

void Tab(PinEntryRecord& r, PinEntryView& view) {
  if (r.m_u4EditCount == 0) return;
  // No edit focused counts as after the last, so the next one is the first.
  const u32 next =
      InPinEdit(r, r.m_focus) ? (static_cast<u32>(FieldOf(r.m_focus)) + 1) % r.m_u4EditCount : 0;
  const Focus target = EditFocus(next);
  view.SetFocus(target);
  r.m_focus = target;
}

void Enter(PinEntryRecord& r, PinEntryView& view) {
  const Focus f = r.m_focus;
  const bool confirms = f == Focus::kOk || (f == Focus::kEdit1 && r.m_u4EditCount < 2) ||
                        (f == Focus::kEdit2 && r.m_u4EditCount < 3) || f == Focus::kEdit3;
  if (confirms) {
    view.SendCommand(true);
    view.SetFocus(Focus::kOk);
    r.m_focus = Focus::kOk;
    return;
  }
  if (f == Focus::kCancel) {
    view.SendCommand(false);
    return;
  }
  Tab(r, view);
}

// Inserts `ch` (or deletes, for Backspace and forward delete) at the focused edit's selection.
void ApplyToField(PinEntryRecord& r, PinEntryView& view, u32 code, u8 ch) {
  if (!InPinEdit(r, r.m_focus)) return;
  const u32 field = static_cast<u32>(FieldOf(r.m_focus));
  char* buf = r.m_szPin[field];
  const u32 len = r.FieldLength(field);
  const u32 max = r.FieldLimit();
  const bool deletes = code == kCodeBackspace || code == kCodeForwardDelete;
  i32 start = -1, end = -1;
  view.GetSelection(field, &start, &end);
  if (start < 0 || end < 0 || static_cast<u32>(end) > max) return;
  if (!deletes && !(static_cast<u32>(start) < max && len < max)) return;
  // The edit shows as many characters as the buffer holds; a selection beyond them or reversed
  // is the edit's mistake and is taken in order and cut to the text.
  u32 s = static_cast<u32>(start < end ? start : end);
  u32 e = static_cast<u32>(start < end ? end : start);
  if (s > len) s = len;
  if (e > len) e = len;
  char next[kPinFieldBytes] = {};
  u32 n = 0;
  u32 caret = 0;
  if (deletes) {
    if (s == e) {
      if (code == kCodeBackspace && s > 0) --s;
      if (code == kCodeForwardDelete && e < len) ++e;
    }
    std::memcpy(next, buf, s);
    std::memcpy(next + s, buf + e, len - e);
    n = s + (len - e);
    caret = s;
  } else {
    std::memcpy(next, buf, s);
    next[s] = static_cast<char>(ch);
    std::memcpy(next + s + 1, buf + e, len - e);
    n = s + 1 + (len - e);
    caret = s + 1;
  }
  WipeSecret(buf, kPinFieldBytes);
  std::memcpy(buf, next, n < kPinFieldChars ? n : kPinFieldChars);
  WipeSecret(next, sizeof next);
  view.ShowMasked(field, r.FieldLength(field), caret);
}

}  // namespace

PinEntryRecord::~PinEntryRecord() { WipeSecret(m_szPin, sizeof m_szPin); }

void PinEntryRecord::Reset(u32 dialogId, u32 langId, u32 pinType, u32 maxPinLen) {
  WipeSecret(m_szPin, sizeof m_szPin);
  m_bKeyboardVisible = m_bKeyboardShuffled = m_bShift = 0;
  m_rcKeyboard = {};
  for (SoftKey& k : m_keys) k = {};
  m_u4KeyCount = kKeyCount;
  m_iSavedWidth = m_iSavedHeight = 0;
  m_focus = Focus::kNone;
  m_u4EditCount = EditCountForDialog(dialogId);
  m_bClosed = 0;
  m_u4DialogId = dialogId;
  m_bConfirmed = 0;
  m_u4LangId = langId;
  m_iEditShift = 0;
  m_pKeyUnderMouse = nullptr;
  m_u4PinType = pinType;
  m_u4MaxPinLen = maxPinLen;
}

u32 PinEntryRecord::FieldLength(u32 field) const {
  if (field >= 3) return 0;
  return static_cast<u32>(strnlen(m_szPin[field], kPinFieldChars));
}

u32 EditCountForDialog(u32 dialogId) {
  return dialogId == kDialogChange || dialogId == kDialogFirstChange ? 3 : 1;
}

void EditPinBuffer(PinEntryRecord& r, PinEntryView& view, int slot, u32 code) {
  if (code == kCodeEnter) return Enter(r, view);
  if (code == kCodeTab) return Tab(r, view);
  if (code == kCodeBackspace || code == kCodeForwardDelete) return ApplyToField(r, view, code, 0);
  if (slot < 0 || static_cast<std::size_t>(slot) >= kKeyCount) return;
  SoftKey& key = r.m_keys[slot];
  key.highlight = 0;
  if (key.code == kCodeShift) {
    r.m_bShift = !r.m_bShift;
    view.Repaint();
    return;
  }
  if (key.code == kCodeCapsLock || key.code == kCodeBackspace) return;  // not characters
  u8 ch = 0;
  if (key.code >= 'A' && key.code <= 'Z') {
    const bool caps = view.CapsLockOn();
    ch = (caps == (r.m_bShift != 0)) ? key.normal : key.shifted;
  } else {
    ch = (code == key.shifted || r.m_bShift) ? key.shifted : key.normal;
  }
  ApplyToField(r, view, code, ch);
}

void OnPinKeyDown(PinEntryRecord& r, PinEntryView& view, Focus focus, u32 virtualKey) {
  constexpr u32 kVkDelete = 46;
  r.m_focus = focus;
  switch (virtualKey) {
    case kCodeShift:
      r.m_bShift = 1;
      view.Repaint();
      break;
    case kCodeCapsLock: view.Repaint(); break;
    case kVkDelete: EditPinBuffer(r, view, -1, kCodeForwardDelete); break;
    case kCodeTab:
    case kCodeEnter: EditPinBuffer(r, view, -1, virtualKey); break;
    default: break;
  }
}

void OnPinChar(PinEntryRecord& r, PinEntryView& view, Focus focus, u32 ch) {
  r.m_focus = focus;
  if (ch == kCodeBackspace) return EditPinBuffer(r, view, -1, kCodeBackspace);
  if (ch < 32 || ch > 128) return;
  const int slot = FindSoftKey(r.m_keys, ch);
  if (slot < 0) return;
  EditPinBuffer(r, view, slot, ch);
}

void OnPinKeyUp(PinEntryRecord& r, PinEntryView& view, u32 virtualKey) {
  constexpr u32 kVkDelete = 46;
  if (virtualKey == kCodeBackspace || virtualKey == kCodeTab || virtualKey == kCodeEnter ||
      virtualKey == kVkDelete) {
    return;
  }
  const int slot = FindSoftKey(r.m_keys, KeyUpCharacter(virtualKey));
  if (slot < 0) return;
  r.m_keys[slot].highlight = 0;
  if (r.m_pKeyUnderMouse != nullptr) r.m_pKeyUnderMouse->highlight = 0;
  if (virtualKey == kCodeShift) r.m_bShift = 0;
  view.Repaint();
}

void ClickSoftKeyboard(PinEntryRecord& r, PinEntryView& view, Focus focus, i32 x, i32 y) {
  if (!r.m_bKeyboardVisible || !InPinEdit(r, focus)) return;
  r.m_focus = focus;
  const Rect& kb = r.m_rcKeyboard;
  if (x < kb.left || x > kb.right || y < kb.top || y > kb.bottom) return;
  const int slot = HitTestSoftKeyboard(r.m_keys, x, y);
  if (slot < 0) return;
  SoftKey& key = r.m_keys[slot];
  r.m_pKeyUnderMouse = &key;
  if (key.code == kCodeCapsLock) {
    view.ToggleCapsLock();
  } else {
    EditPinBuffer(r, view, slot, key.code);
  }
  key.highlight = 1;
}

bool TrackSoftKeyboardMouse(PinEntryRecord& r, i32 x, i32 y) {
  SoftKey* now = nullptr;
  const Rect& kb = r.m_rcKeyboard;
  if (r.m_bKeyboardVisible && x >= kb.left && x <= kb.right && y >= kb.top && y <= kb.bottom) {
    const int slot = HitTestSoftKeyboard(r.m_keys, x, y);
    if (slot >= 0) now = &r.m_keys[slot];
  }
  if (now == r.m_pKeyUnderMouse) return false;
  if (r.m_pKeyUnderMouse != nullptr) r.m_pKeyUnderMouse->highlight = 0;
  if (now != nullptr) now->highlight = 1;
  r.m_pKeyUnderMouse = now;
  return true;
}

u32 ValidatePinEntry(const PinEntryRecord& r, u32 minPinLen, u32 pinNameFlag,
                     std::u16string* message) {
  const u32 lang = r.m_u4LangId;
  for (u32 field = 0; field < r.m_u4EditCount && field < 3; ++field) {
    if (r.FieldLength(field) < minPinLen) {
      if (message) {
        *message = FormatUiText(UiText(4, lang, pinNameFlag),
                                {UiText(39, lang, pinNameFlag), minPinLen});
      }
      return 4;
    }
  }
  if (r.m_u4EditCount < 3) return 0;
  u32 text = 0;
  if (std::strncmp(r.m_szPin[1], r.m_szPin[2], kPinFieldBytes) != 0) {
    text = 6;
  } else if (std::memcmp(r.m_szPin[0], r.m_szPin[1], kPinFieldBytes) == 0) {
    text = 26;
  }
  if (text != 0 && message) *message = UiText(text, lang, pinNameFlag);
  return text;
}

DialogTexts PinDialogTexts(u32 dialogId, u32 pinType, u32 lang, u32 flag, u32 minPinLen,
                           u32 maxPinLen) {
  DialogTexts t;
  const std::u16string pin = UiText(39, lang, flag);
  if (dialogId == kDialogPin) {
    if (pinType == 1) {
      t.title = UiText(35, lang, flag);
      t.prompt = FormatUiText(UiText(36, lang, flag), {pin, minPinLen, maxPinLen});
    } else {
      if ((pinType & 0xFFFFFFF0u) == kStorageBase) {
        t.title = FormatUiText(UiText(38, lang, flag), {UiText(34, lang, flag), pinType & 0xF});
      } else {
        t.title = UiText(7, lang, flag);
      }
      t.prompt = FormatUiText(UiText(8, lang, flag), {pin, minPinLen, maxPinLen});
    }
    t.labels[0] = UiText(10, lang, flag);
  } else {
    t.title = UiText(dialogId == kDialogChange && pinType == 1 ? 37 : 11, lang, flag);
    if (dialogId == kDialogFirstChange) {
      t.prompt = UiText(32, lang, flag) + FormatUiText(UiText(33, lang, flag), {minPinLen, maxPinLen});
    }
    t.labels[0] = UiText(12, lang, flag);
    t.labels[1] = UiText(13, lang, flag);
    t.labels[2] = UiText(14, lang, flag);
  }
  t.ok = UiText(15, lang, flag);
  t.cancel = UiText(16, lang, flag);
  return t;
}

DialogTexts SelectDialogTexts(u32 lang, u32 flag) {
  DialogTexts t;
  t.title = UiText(20, lang, flag);
  t.prompt = UiText(21, lang, flag);
  t.ok = UiText(15, lang, flag);
  t.cancel = UiText(16, lang, flag);
  return t;
}

}  // namespace obr::uimodel
