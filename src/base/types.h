// Internal scalar aliases. The public headers use the OBR_ names; inside the library the short
// forms keep the code close to the field prefixes (u4 = u32, u1 = u8).
#pragma once
#include <cstddef>
#include <cstdint>

#include "obrion/obr_result.h"
#include "obrion/obr_types.h"

namespace obr {
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i32 = std::int32_t;
using wchar16 = char16_t;  // UTF-16 code unit; OBR_WCHAR at the C boundary

// The buffers that hold module paths and sibling names, in UTF-16 units including the NUL.
constexpr std::size_t kPathUnits = 260;
}  // namespace obr
