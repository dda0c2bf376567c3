// Written by hand rather than with iconv so that the result does not depend on the process
// locale.
#include "base/utf.h"

namespace obr::utf {
namespace {

bool IsHigh(u32 u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(u32 u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::size_t ToUtf8(const wchar16* text, std::size_t units, char* out, std::size_t capacity) {
  if (text == nullptr) return npos;
  const bool toNul = units == npos;
  std::size_t written = 0;
  for (std::size_t i = 0; toNul || i < units; ++i) {
    u32 cp = text[i];
    if (toNul && cp == 0) break;
    if (IsHigh(cp)) {
      const bool haveNext = toNul ? text[i + 1] != 0 : i + 1 < units;
      if (!haveNext || !IsLow(text[i + 1])) return npos;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<u32>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (IsLow(cp)) {
      return npos;
    }
    unsigned char bytes[4];
    std::size_t n;
    if (cp < 0x80) {
      bytes[0] = static_cast<unsigned char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    if (capacity - written < n) return npos;
    if (out == nullptr) return npos;
    for (std::size_t k = 0; k < n; ++k) out[written++] = static_cast<char>(bytes[k]);
  }
  return written;
}

std::size_t ToUtf16(const char* text, std::size_t bytes, wchar16* out, std::size_t capacity) {
  if (text == nullptr) return npos;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (bytes == npos) {
    bytes = 0;
    while (s[bytes] != 0) ++bytes;
  }
  std::size_t written = 0;
  std::size_t i = 0;
  while (i < bytes) {
    const u32 lead = s[i];
    u32 cp;
    std::size_t n;
    u32 min;
    if (lead < 0x80) {
      cp = lead;
      n = 1;
      min = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      n = 2;
      min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      n = 3;
      min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      n = 4;
      min = 0x10000;
    } else {
      return npos;  // a continuation byte or 0xF8..0xFF where a character must start
    }
    if (bytes - i < n) return npos;
    for (std::size_t k = 1; k < n; ++k) {
      const u32 c = s[i + k];
      if ((c & 0xC0) != 0x80) return npos;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return npos;
    const std::size_t need = cp >= 0x10000 ? 2 : 1;
    if (capacity - written < need) return npos;
    if (out == nullptr) return npos;
    if (need == 2) {
      out[written++] = static_cast<wchar16>(0xD800 + ((cp - 0x10000) >> 10));
      out[written++] = static_cast<wchar16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[written++] = static_cast<wchar16>(cp);
    }
    i += n;
  }
  return written;
}

}  // namespace obr::utf
