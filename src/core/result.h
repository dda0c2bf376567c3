// Driver-code translation and the names of result codes.
#pragma once
#include "base/types.h"

namespace obr {
// Maps the GM/T 0016 codes the library knows to its own codes and passes every other value
// through unchanged. `retries` counts only for a wrong PIN.
u32 TranslateDriverCode(u32 code, u32 retries);
// "RC_BAD_PORT", "SAR_FAIL", ... or null for a value without a name.
const char* ResultName(u32 code);
}  // namespace obr
