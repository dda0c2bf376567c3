// Sleeping and the millisecond tick count on POSIX. The tick count comes from the monotonic
// clock, so it never steps back when the wall clock is set; like GetTickCount it wraps at 2^32.
#include <time.h>

#include <cerrno>

#include "platform/platform.h"

namespace obr::platform {

void SleepMs(u32 ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal must not shorten the sleep: the callers poll with it.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

u32 TickCountMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const u64 ms = static_cast<u64>(now.tv_sec) * 1000u + static_cast<u64>(now.tv_nsec) / 1000000u;
  return static_cast<u32>(ms);
}

}  // namespace obr::platform
