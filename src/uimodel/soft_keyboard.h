// The on-screen keyboard of the PIN dialogs, without drawing: its 50 keys, their placement in a
// random order once per dialog run, their rectangles and the hit test. The dialog front end
// draws the keys from these records and feeds clicks and keystrokes to pin_entry.h.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr::uimodel {

struct Rect {
  i32 left, top, right, bottom;
};

struct SoftKey {
  Rect rc;           // client coordinates of the dialog
  u8 code;           // '0'-'9', 'A'-'Z', the punctuation character, or 8, 20, 16
  u8 normal;         // '0'-'9', 'a'-'z', the punctuation character, or 8, 20, 16
  u8 shifted;        // the symbol on the same key, 'A'-'Z', or 8, 20, 16
  u8 highlight;      // under the mouse, or just clicked
  u32 bitmap;        // resource ID; 0 for letters, which are drawn as text
  u32 altBitmap;     // Caps Lock on, Shift state set; else the same as bitmap
};

inline constexpr std::size_t kKeyCount = 50;
inline constexpr std::size_t kSlotBackspace = 10;
inline constexpr std::size_t kSlotCapsLock = 11;
inline constexpr std::size_t kSlotFirstPunct = 12;
inline constexpr std::size_t kSlotShift = 23;
inline constexpr std::size_t kSlotFirstLetter = 24;

// Key codes that are not characters.
inline constexpr u32 kCodeBackspace = 8;
inline constexpr u32 kCodeTab = 9;
inline constexpr u32 kCodeEnter = 13;
inline constexpr u32 kCodeShift = 16;
inline constexpr u32 kCodeCapsLock = 20;
inline constexpr u32 kCodeForwardDelete = 190;  // the code EditPinBuffer takes for Delete

// The digits' shifted symbols and the eleven punctuation keys, normal and shifted.
inline constexpr char kDigitSymbols[] = ")!@#$%^&*(";
inline constexpr char kPunctNormal[] = ",./;'[]\\`-=";
inline constexpr char kPunctShifted[] = "<>?:\"{}|~_+";

// Uniform draws for the shuffle. Below(n) stores a value in [0, n) drawn uniformly and
// independently of earlier draws; false when no randomness is available.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual bool Below(u32 n, u32* out) = 0;
};

// The operating system's CSPRNG, with rejection so that every value is equally likely.
class SystemRandomSource final : public RandomSource {
 public:
  bool Below(u32 n, u32* out) override;
};

// Puts the ten digits (slots 0-9), Backspace, Caps Lock, the eleven punctuation keys (12-22),
// Shift and the 26 letters (24-49) into the slots, each group in an order drawn from `random`:
// every slot of a group takes one of the group's keys not placed yet, each with the same
// chance. Rectangles and highlights are left as they are. False when the source failed; the
// keys then stand in their plain order, and the caller should not offer the keyboard.
bool ShuffleSoftKeyboard(SoftKey* keys, RandomSource& random);

// Sets every key's rectangle from the keyboard's left and top (cells 24 pixels apart, four rows;
// Backspace, Caps Lock and Shift wider) and clears every highlight.
void LayoutSoftKeyboard(const Rect& keyboard, SoftKey* keys);

// The slot of the key at (x, y), or -1: the first row whose y range holds the point, then the
// first key of that row whose x range holds it (bounds included, so a shared border belongs to
// the upper row and the left key).
int HitTestSoftKeyboard(const SoftKey* keys, i32 x, i32 y);

// The first slot whose key code, normal or shifted character equals `ch`, or -1.
int FindSoftKey(const SoftKey* keys, u32 ch);

// The character a key-up code stands for: the numeric keypad (96-105 digits, 106 '*', 107 '=',
// 109 '-', 110 '.', 111 '/'), the pending punctuation codes (190 '.', 191 '~'); any other code
// as it is.
u32 KeyUpCharacter(u32 virtualKey);

// Where the keyboard goes when it is shown below a dialog whose window (screen coordinates) is
// `window`: the keyboard rectangle (screen coordinates), the window as it is while the keyboard
// shows, and how far the PIN edits move right.
struct KeyboardShowPlan {
  Rect keyboard;
  Rect window;
  i32 editShift;
};
KeyboardShowPlan PlanKeyboardShow(const Rect& window);

}  // namespace obr::uimodel
