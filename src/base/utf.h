// The UTF-8 / UTF-16 codec: the one in the tree. Conversion is strict: an unpaired surrogate, a
// malformed or overlong UTF-8 sequence, an encoded surrogate or a value beyond U+10FFFF makes the
// whole conversion fail instead of producing a different text.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr::utf {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Converts `units` UTF-16 code units (up to the first NUL when units is npos) to UTF-8. Writes at
// most `capacity` bytes, no terminator. Returns the number of bytes written, or npos when the text
// does not fit or cannot be converted.
std::size_t ToUtf8(const wchar16* text, std::size_t units, char* out, std::size_t capacity);
// The reverse (`bytes` npos: up to the first NUL); returns the number of code units written, or
// npos.
std::size_t ToUtf16(const char* text, std::size_t bytes, wchar16* out, std::size_t capacity);

// The most UTF-8 bytes `units` UTF-16 code units can take (3 per unit: a surrogate pair, two
// units, takes 4).
constexpr std::size_t MaxUtf8Bytes(std::size_t units) { return units * 3; }

}  // namespace obr::utf
