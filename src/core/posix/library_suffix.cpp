/*
 * Gives the Linux library ending as a static, never freed string.
 */
#include "core/library_suffix.h"

namespace obr {
const wchar16* SiblingLibrarySuffix() { return u".so"; }
}  // namespace obr
