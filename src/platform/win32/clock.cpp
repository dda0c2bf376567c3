// Sleeping and the millisecond tick count on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace obr::platform {

void SleepMs(u32 ms) { Sleep(ms); }

u32 TickCountMs() { return GetTickCount(); }

}  // namespace obr::platform
