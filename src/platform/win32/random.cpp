// Random bytes from the system's preferred CSPRNG through CNG.
#include <windows.h>
#include <bcrypt.h>

#include "platform/platform.h"

namespace obr::platform {

// Fills the buffer chunk by chunk and gives up at the first failed call, leaving earlier chunks
// written.
bool SystemRandom(void* out, std::size_t length) {
  if (length == 0) return true;
  if (out == nullptr) return false;
  auto* p = static_cast<unsigned char*>(out);
  while (length > 0) {
    // The count parameter is a 32-bit ULONG, so longer requests are split: 0x18000000 bytes take
    // passes of 0x10000000 and 0x08000000.
    const ULONG chunk = length > 0x10000000 ? 0x10000000 : static_cast<ULONG>(length);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    p += chunk;
    length -= chunk;
  }
  return true;
}

}  // namespace obr::platform
