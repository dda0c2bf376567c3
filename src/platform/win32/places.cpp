// Places on Windows: the system directory as the system reports it.
#include <windows.h>

#include "platform/platform.h"

namespace obr::platform {

std::size_t SystemDirectory(wchar16* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  const UINT size = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<UINT>(capacity);
  // The result is the length without the NUL when it fits, or the size needed when it does not.
  const UINT n = GetSystemDirectoryW(reinterpret_cast<wchar_t*>(out), size);
  if (n == 0 || n >= size) {
    out[0] = 0;
    return 0;
  }
  std::size_t len = n;
  while (len > 3 && out[len - 1] == u'\\') out[--len] = 0;  // keep "C:\" whole
  return len;
}

wchar16 PathSeparator() { return u'\\'; }

}  // namespace obr::platform
