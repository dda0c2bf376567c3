// The device PIN value: the token never receives a device PIN as text, only this 16-byte value.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr {

constexpr u32 kDevPinValueBytes = 16;
// The value and its NUL; hold one in a Wiped<DevPinValueBuffer> (base/secret.h).
using DevPinValueBuffer = u8[kDevPinValueBytes + 1];

// The first 16 bytes of the SHA-1 digest of exactly `length` bytes of `pin` (no NUL needed),
// with every zero byte replaced by 0x55, written to `out` followed by one NUL byte (so `out`
// holds at least 17 bytes). Returns 16.
u32 DeriveDevPinValue(u8* out, const void* pin, u32 length);

}  // namespace obr
