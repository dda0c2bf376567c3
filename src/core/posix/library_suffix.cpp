#include "core/library_suffix.h"

namespace obr {
const wchar16* SiblingLibrarySuffix() { return u".so"; }
const wchar16* SiblingProgramSuffix() { return u""; }
}  // namespace obr
