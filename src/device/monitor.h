// The device monitor: initial scan, the event thread and the insert and remove handling.
#pragma once
#include "core/types.h"

namespace obr {
u32 ScanPresentDevices();
u32 StartObrEventThread();
u32 StopObrEventThread();  // always 0
u32 MonitorInsertToken(const char* name);
u32 MonitorRemoveToken(const char* name);
u32 ObrionSetEvent(u32 port, u32 eventType);
}  // namespace obr
