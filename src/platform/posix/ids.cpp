// Process and thread identifiers on POSIX; the thread id is the kernel's (as shown by ps -L),
// not the pthread_t value, so trace lines can be matched with system tools.
#include <sys/types.h>
#include <unistd.h>

#include "platform/platform.h"

namespace obr::platform {

u32 ProcessId() { return static_cast<u32>(getpid()); }

u32 ThreadId() { return static_cast<u32>(gettid()); }

}  // namespace obr::platform
