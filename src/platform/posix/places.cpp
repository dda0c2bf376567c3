// Places on Linux. The "system directory" that the configuration loader falls back to is
// /etc/obrion: the documented place for a machine-wide configuration file.
#include "platform/platform.h"

namespace obr::platform {
namespace {
constexpr char16_t kSystemDirectory[] = u"/etc/obrion";
}

std::size_t SystemDirectory(wchar16* out, std::size_t capacity) {
  constexpr std::size_t units = sizeof kSystemDirectory / sizeof kSystemDirectory[0] - 1;
  if (out == nullptr || capacity <= units) return 0;
  for (std::size_t i = 0; i <= units; ++i) out[i] = kSystemDirectory[i];
  return units;
}

wchar16 PathSeparator() { return u'/'; }

}  // namespace obr::platform
