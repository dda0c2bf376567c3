// Files by UTF-16 path on Windows, opened without a sharing restriction so that, for example,
// the trace file can be read while the library writes it.
#include <windows.h>
#include <share.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace obr::platform {

std::FILE* OpenFile(const wchar16* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  wchar_t wideMode[16];
  std::size_t i = 0;
  for (; mode[i] != 0; ++i) {
    if (i + 1 >= sizeof wideMode / sizeof wideMode[0]) {
      errno = EINVAL;
      return nullptr;
    }
    wideMode[i] = static_cast<unsigned char>(mode[i]);
  }
  wideMode[i] = 0;
  return _wfsopen(reinterpret_cast<const wchar_t*>(path), wideMode, _SH_DENYNO);
}

}  // namespace obr::platform
