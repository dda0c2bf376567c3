/*
 * Appends six system-random bytes, written as lowercase hexadecimal, to the full target path, so
 * the name stays in the target's directory.
 */
#include "file_replace.h"

#include "base/hex.h"
#include "platform/platform.h"

namespace obr::cli {

std::string TemporaryName(const std::string& target) {
  unsigned char random[6];
  if (!platform::SystemRandom(random, sizeof random)) return "";
  char suffix[2 * sizeof random];
  hex::Encode(random, sizeof random, suffix, hex::Case::kLower);
  return target + ".tmp-" + std::string(suffix, sizeof suffix);
}

}  // namespace obr::cli
