// Text conversion on Windows between UTF-16 and the ANSI code page (CP_ACP). Characters the code
// page lacks become its default character, as the system's own conversion does.
#include <windows.h>

#include <climits>

#include "platform/platform.h"

namespace obr::platform {

std::size_t Utf16ToAnsi(const wchar16* text, std::size_t units, char* out, std::size_t capacity) {
  if (text == nullptr) return npos;
  if (units == npos) {
    units = 0;
    while (text[units] != 0) ++units;
  }
  if (units == 0) return 0;
  if (units > INT_MAX || out == nullptr) return npos;
  const int cap = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  if (cap == 0) return npos;
  const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text),
                                    static_cast<int>(units), out, cap, nullptr, nullptr);
  return n > 0 ? static_cast<std::size_t>(n) : npos;
}

std::size_t AnsiToUtf16(const char* text, std::size_t bytes, wchar16* out, std::size_t capacity) {
  if (text == nullptr) return npos;
  if (bytes == npos) {
    bytes = 0;
    while (text[bytes] != 0) ++bytes;
  }
  if (bytes == 0) return 0;
  if (bytes > INT_MAX || out == nullptr) return npos;
  const int cap = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  if (cap == 0) return npos;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes),
                                    reinterpret_cast<wchar_t*>(out), cap);
  return n > 0 ? static_cast<std::size_t>(n) : npos;
}

}  // namespace obr::platform
