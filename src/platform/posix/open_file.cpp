// Files by UTF-16 path on POSIX: the path is converted to UTF-8 (the file-system encoding here).
// stdio has no sharing restriction on POSIX; the Windows text-mode letter 't' is dropped because
// POSIX streams make no such distinction.
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace obr::platform {

std::FILE* OpenFile(const wchar16* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::size_t units = 0;
  while (path[units] != 0) ++units;
  std::string utf8(units * 3, '\0');
  const std::size_t n = Utf16ToAnsi(path, units, utf8.data(), utf8.size());
  if (n == npos) {
    errno = EINVAL;
    return nullptr;
  }
  utf8.resize(n);
  std::string m;
  for (const char* c = mode; *c != 0; ++c) {
    if (*c != 't') m.push_back(*c);
  }
  return std::fopen(utf8.c_str(), m.c_str());
}

}  // namespace obr::platform
