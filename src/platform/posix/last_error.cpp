// The thread's last-error value on POSIX is errno.
#include <cerrno>

#include "platform/platform.h"

namespace obr::platform {

u32 LastError() { return static_cast<u32>(errno); }

void SetLastError(u32 value) { errno = static_cast<int>(value); }

}  // namespace obr::platform
