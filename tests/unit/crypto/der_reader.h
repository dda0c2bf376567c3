// A minimal reader of DER SEQUENCEs of INTEGERs, enough to take a PKCS #1 key apart in tests on
// every platform (the OpenSSL cross-checks run on Linux only).
#pragma once
#include <cstddef>
#include <vector>

#include "base/types.h"

namespace obr::test {

// The INTEGERs of the SEQUENCE at `der` as minimal big-endian numbers (the sign byte dropped);
// `used` gets the encoding's total length. Empty when the bytes are not such a SEQUENCE.
inline std::vector<std::vector<u8>> ReadDerIntegers(const u8* der, std::size_t size,
                                                    std::size_t* used = nullptr) {
  std::size_t pos = 0;
  auto length = [&](std::size_t* out) {
    if (pos >= size) return false;
    u8 b = der[pos++];
    if (b < 0x80) {
      *out = b;
      return true;
    }
    const int n = b & 0x7f;
    if (n < 1 || n > 2) return false;
    std::size_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos >= size) return false;
      v = (v << 8) | der[pos++];
    }
    *out = v;
    return true;
  };
  std::vector<std::vector<u8>> out;
  std::size_t seqLen;
  if (size < 2 || der[pos++] != 0x30 || !length(&seqLen) || seqLen > size - pos) return {};
  const std::size_t end = pos + seqLen;
  while (pos < end) {
    std::size_t len;
    if (der[pos++] != 0x02 || !length(&len) || len == 0 || len > end - pos) return {};
    std::size_t start = pos;
    if (len > 1 && der[start] == 0) ++start;
    out.emplace_back(der + start, der + pos + len);
    pos += len;
  }
  if (used) *used = end;
  return out;
}

// Right-aligns a number in a field of `width` bytes.
inline std::vector<u8> RightAligned(const std::vector<u8>& v, std::size_t width) {
  std::vector<u8> out(width, 0);
  if (v.size() <= width) std::copy(v.begin(), v.end(), out.end() - std::ptrdiff_t(v.size()));
  return out;
}

}  // namespace obr::test
