// Catalogue texts in the UI's current language and PIN-name flag (UIParams).
#pragma once
#include "base/types.h"

namespace obr {
// Text `number`: copied with its NUL to `out` when given (the caller's buffer holds at least
// kMaxUiTextUnits + 1 units), its length in UTF-16 units stored in `*length` when given.
void GetUIText(u32 number, wchar16* out, u32* length);
}  // namespace obr
