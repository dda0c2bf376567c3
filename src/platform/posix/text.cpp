// Text conversion on Linux, where the "ANSI code page" is UTF-8: the base layer's strict codec,
// independent of the process locale.
#include "base/utf.h"
#include "platform/platform.h"

namespace obr::platform {

std::size_t Utf16ToAnsi(const wchar16* text, std::size_t units, char* out, std::size_t capacity) {
  return utf::ToUtf8(text, units, out, capacity);
}

std::size_t AnsiToUtf16(const char* text, std::size_t bytes, wchar16* out, std::size_t capacity) {
  return utf::ToUtf16(text, bytes, out, capacity);
}

}  // namespace obr::platform
