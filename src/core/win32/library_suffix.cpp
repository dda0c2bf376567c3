#include "core/library_suffix.h"

namespace obr {
const wchar16* SiblingLibrarySuffix() { return u".dll"; }
const wchar16* SiblingProgramSuffix() { return u".exe"; }
}  // namespace obr
