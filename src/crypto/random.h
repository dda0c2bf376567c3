// Random bytes for padding blocks, challenges and the soft keyboard: the operating system's
// CSPRNG, with zero bytes redrawn so every byte is 1..255.
#pragma once
#include "base/types.h"

namespace obr {
void GenNonZeroRandom(u8* out, u32 length);
}  // namespace obr
