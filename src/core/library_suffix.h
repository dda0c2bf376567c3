// The file-name ending of the sibling libraries (driver, extension UI) on this platform.
#pragma once
#include "base/types.h"

namespace obr {
// NUL-terminated: ".so" on POSIX, ".dll" on Windows.
const wchar16* SiblingLibrarySuffix();
}  // namespace obr
