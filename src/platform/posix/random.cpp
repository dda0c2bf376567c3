// Random bytes from the kernel's CSPRNG (getrandom on the urandom pool, which blocks only until
// the pool is first initialised at boot).
#include <sys/random.h>

#include <cerrno>

#include "platform/platform.h"

namespace obr::platform {

bool SystemRandom(void* out, std::size_t length) {
  if (length == 0) return true;
  if (out == nullptr) return false;
  auto* p = static_cast<unsigned char*>(out);
  while (length > 0) {
    const ssize_t n = getrandom(p, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace obr::platform
