// Hexadecimal text: the one digit table of the tree. Encoding never fails; decoding is strict
// (only 0-9, A-F, a-f; an odd count or another character fails the whole text, writing nothing
// that could be mistaken for a result).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "base/types.h"

namespace obr::hex {

inline constexpr char kUpper[] = "0123456789ABCDEF";
inline constexpr char kLower[] = "0123456789abcdef";

enum class Case { kUpper, kLower };

// The value of one digit, or -1 when `c` is not a hexadecimal digit.
constexpr int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline char Digit(unsigned nibble, Case c = Case::kUpper) {
  return (c == Case::kUpper ? kUpper : kLower)[nibble & 0xF];
}

// Writes 2 * n digits (no NUL) to `out`.
inline void Encode(const void* data, std::size_t n, char* out, Case c = Case::kUpper) {
  const u8* p = static_cast<const u8*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = Digit(p[i] >> 4, c);
    out[2 * i + 1] = Digit(p[i], c);
  }
}

// Decodes `text` into `out`, which holds at least text.size() / 2 bytes. False for an odd count
// or a character that is not a digit; `out` may then hold a partial result, so callers that
// decode secrets decode into a wiping buffer.
inline bool Decode(std::string_view text, u8* out) {
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = DigitValue(text[i]);
    const int lo = DigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = static_cast<u8>((hi << 4) | lo);
  }
  return true;
}

// Appends the 2 * n digits of `data` to a string of any allocator (a SecretString for a key).
template <class String>
void AppendTo(String& out, const void* data, std::size_t n, Case c = Case::kUpper) {
  const std::size_t at = out.size();
  out.resize(at + 2 * n);
  Encode(data, n, out.data() + at, c);
}

// The digits of `data` as an ordinary string: for digests, identifiers and other public bytes.
inline std::string ToText(const void* data, std::size_t n, Case c = Case::kUpper) {
  std::string out;
  AppendTo(out, data, n, c);
  return out;
}

// Decodes `text` into a byte container of any allocator, sized to the result. On failure the
// container is left empty; with a SecretBytes the partial result is wiped when its block goes
// back to the heap, so decoding a key into one leaves nothing behind on either path.
template <class ByteVector>
bool DecodeInto(std::string_view text, ByteVector& out) {
  out.clear();
  if (text.size() % 2 != 0) return false;
  out.resize(text.size() / 2);
  if (!Decode(text, out.data())) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace obr::hex
