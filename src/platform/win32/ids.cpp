// Process and thread identifiers on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace obr::platform {

u32 ProcessId() { return GetCurrentProcessId(); }

u32 ThreadId() { return GetCurrentThreadId(); }

}  // namespace obr::platform
