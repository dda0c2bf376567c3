// The file-name endings of the sibling libraries (driver, extension UI) and programs on this
// platform.
#pragma once
#include "base/types.h"

namespace obr {
// NUL-terminated: ".so" on POSIX, ".dll" on Windows.
const wchar16* SiblingLibrarySuffix();
// The ending of the sibling programs (the dialog helper): "" on POSIX, ".exe" on Windows.
const wchar16* SiblingProgramSuffix();
}  // namespace obr
