// The thread's last-error value on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace obr::platform {

u32 LastError() { return GetLastError(); }

void SetLastError(u32 value) { ::SetLastError(value); }

}  // namespace obr::platform
