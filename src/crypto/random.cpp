// Non-zero random bytes from the operating system's CSPRNG. They pad RSA encryption blocks and
// form challenges, so they must not be predictable; a zero byte is redrawn because those padding
// strings must hold none.
#include "crypto/random.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace obr {
namespace {

// A refusal of the system generator is retried; if it persists the process is stopped rather
// than handing out predictable padding, since the operation has no way to report a failure.
void Draw(u8* out, std::size_t length) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (platform::SystemRandom(out, length)) return;
    platform::SleepMs(1);
  }
  std::abort();
}

}  // namespace

void GenNonZeroRandom(u8* out, u32 length) {
  if (!out || length == 0) return;
  std::memset(out, 0, length);
  Draw(out, length);
  // A zero byte is replaced from a spare batch of fresh bytes; about one byte in 256 is zero, so
  // one batch nearly always suffices.
  u8 spare[64];
  std::size_t used = sizeof spare;
  for (u32 i = 0; i < length; ++i) {
    while (out[i] == 0) {
      if (used == sizeof spare) {
        Draw(spare, sizeof spare);
        used = 0;
      }
      out[i] = spare[used++];
    }
  }
  std::memset(spare, 0, sizeof spare);
}

}  // namespace obr
