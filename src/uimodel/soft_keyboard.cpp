#include "uimodel/soft_keyboard.h"

#include <cstring>

#include "platform/platform.h"

namespace obr::uimodel {
namespace {

constexpr i32 kCell = 24;
constexpr u32 kBitmapBackspace = 142;
constexpr u32 kBitmapCapsLock = 140;
constexpr u32 kBitmapCapsLockOn = 138;
constexpr u32 kBitmapShift = 136;
constexpr u32 kBitmapShiftOn = 137;
constexpr u32 kBitmapDigitBase = 125;
constexpr u32 kPunctBitmaps[11] = {114, 115, 116, 117, 118, 119, 120, 121, 141, 123, 124};

struct Row {
  std::size_t first, last;  // slots, inclusive
};
constexpr Row kRows[4] = {{0, 11}, {12, 23}, {24, 36}, {37, 49}};

// Fills `order` (count entries) with a uniform random permutation of 0..count-1, each entry
// drawn among the values not used yet. False when the source failed.
bool DrawOrder(RandomSource& random, u32 count, u32* order) {
  bool used[26] = {};
  for (u32 slot = 0; slot < count; ++slot) {
    u32 pick = 0;
    if (!random.Below(count - slot, &pick) || pick >= count - slot) return false;
    for (u32 v = 0; v < count; ++v) {
      if (used[v]) continue;
      if (pick-- == 0) {
        used[v] = true;
        order[slot] = v;
        break;
      }
    }
  }
  return true;
}

void PlaceKeys(SoftKey* keys, const u32* digits, const u32* punct, const u32* letters) {
  for (std::size_t i = 0; i < 10; ++i) {
    const u32 d = digits[i];
    SoftKey& k = keys[i];
    k.code = k.normal = static_cast<u8>('0' + d);
    k.shifted = static_cast<u8>(kDigitSymbols[d]);
    k.bitmap = k.altBitmap = kBitmapDigitBase + d;
  }
  SoftKey& back = keys[kSlotBackspace];
  back.code = back.normal = back.shifted = kCodeBackspace;
  back.bitmap = back.altBitmap = kBitmapBackspace;
  SoftKey& caps = keys[kSlotCapsLock];
  caps.code = caps.normal = caps.shifted = kCodeCapsLock;
  caps.bitmap = kBitmapCapsLock;
  caps.altBitmap = kBitmapCapsLockOn;
  for (std::size_t i = 0; i < 11; ++i) {
    const u32 p = punct[i];
    SoftKey& k = keys[kSlotFirstPunct + i];
    k.code = k.normal = static_cast<u8>(kPunctNormal[p]);
    k.shifted = static_cast<u8>(kPunctShifted[p]);
    k.bitmap = k.altBitmap = kPunctBitmaps[p];
  }
  SoftKey& shift = keys[kSlotShift];
  shift.code = shift.normal = shift.shifted = kCodeShift;
  shift.bitmap = kBitmapShift;
  shift.altBitmap = kBitmapShiftOn;
  for (std::size_t i = 0; i < 26; ++i) {
    const u32 l = letters[i];
    SoftKey& k = keys[kSlotFirstLetter + i];
    k.code = k.shifted = static_cast<u8>('A' + l);
    k.normal = static_cast<u8>('a' + l);
    k.bitmap = k.altBitmap = 0;
  }
}

bool Inside(i32 v, i32 lo, i32 hi) { return v >= lo && v <= hi; }

}  // namespace

bool SystemRandomSource::Below(u32 n, u32* out) {
  if (n == 0 || out == nullptr) return false;
  // The largest multiple of n that fits in 32 bits: values at or above it are drawn again, so
  // that every remainder is equally likely.
  const u64 span = u64{1} << 32;
  const u64 limit = span - span % n;
  for (;;) {
    u32 v = 0;
    if (!platform::SystemRandom(&v, sizeof v)) return false;
    if (v < limit) {
      *out = v % n;
      return true;
    }
  }
}

bool ShuffleSoftKeyboard(SoftKey* keys, RandomSource& random) {
  u32 digits[10], punct[11], letters[26];
  const bool ok = DrawOrder(random, 10, digits) && DrawOrder(random, 11, punct) &&
                  DrawOrder(random, 26, letters);
  if (!ok) {
    for (u32 i = 0; i < 26; ++i) {
      if (i < 10) digits[i] = i;
      if (i < 11) punct[i] = i;
      letters[i] = i;
    }
  }
  PlaceKeys(keys, digits, punct, letters);
  return ok;
}

void LayoutSoftKeyboard(const Rect& keyboard, SoftKey* keys) {
  const i32 L = keyboard.left;
  const i32 T = keyboard.top;
  auto cell = [&](std::size_t slot, i32 column, i32 row) {
    keys[slot].rc = {L + kCell * column + 2, T + kCell * row + 2, L + kCell * column + 26,
                     T + kCell * row + 26};
  };
  for (std::size_t i = 0; i < 12; ++i) cell(i, static_cast<i32>(i), 0);
  keys[kSlotBackspace].rc.right += 12;
  keys[kSlotCapsLock].rc.left += 12;
  keys[kSlotCapsLock].rc.right += 24;
  for (std::size_t i = 0; i < 12; ++i) cell(12 + i, static_cast<i32>(i), 1);
  keys[kSlotShift].rc.right += 24;
  for (std::size_t i = 0; i < 13; ++i) cell(24 + i, static_cast<i32>(i), 2);
  for (std::size_t i = 0; i < 13; ++i) cell(37 + i, static_cast<i32>(i), 3);
  for (std::size_t i = 0; i < kKeyCount; ++i) keys[i].highlight = 0;
}

int HitTestSoftKeyboard(const SoftKey* keys, i32 x, i32 y) {
  for (const Row& row : kRows) {
    if (!Inside(y, keys[row.first].rc.top, keys[row.first].rc.bottom)) continue;
    for (std::size_t s = row.first; s <= row.last; ++s) {
      if (Inside(x, keys[s].rc.left, keys[s].rc.right)) return static_cast<int>(s);
    }
    return -1;
  }
  return -1;
}

int FindSoftKey(const SoftKey* keys, u32 ch) {
  for (std::size_t s = 0; s < kKeyCount; ++s) {
    if (keys[s].code == ch || keys[s].normal == ch || keys[s].shifted == ch) {
      return static_cast<int>(s);
    }
  }
  return -1;
}

u32 KeyUpCharacter(u32 virtualKey) {
  if (virtualKey >= 96 && virtualKey <= 105) return '0' + (virtualKey - 96);
  switch (virtualKey) {
    case 106: return '*';
    case 107: return '=';
    case 109: return '-';
    case 110: return '.';
    case 111: return '/';
    case 190: return '.';
    case 191: return '~';
    default: return virtualKey;
  }
}

KeyboardShowPlan PlanKeyboardShow(const Rect& window) {
  constexpr i32 kMinWidth = 326;
  KeyboardShowPlan plan{};
  const i32 width = window.right - window.left;
  plan.window = window;
  plan.keyboard.top = window.bottom + 5;
  plan.keyboard.bottom = window.bottom + 105;
  if (width < kMinWidth) {
    plan.keyboard.left = window.left + 10;
    plan.keyboard.right = window.left + kMinWidth;
    plan.editShift = (kMinWidth - width) / 2;
    plan.window.right = window.left + kMinWidth;
  } else {
    plan.keyboard.left = window.left + (width - 316) / 2;
    plan.keyboard.right = plan.keyboard.left + 322;
  }
  plan.window.bottom = plan.keyboard.bottom + 10;
  return plan;
}

}  // namespace obr::uimodel
