// The device monitor: initial scan, the event thread and the insert and remove handling.
#pragma once
#include "base/types.h"

namespace obr {
// Asks the driver for the devices present and connects each one. Their insertions count as seen
// by every thread before any thread can observe them, so the scan wakes nobody. Then applies the
// events that stopped event threads kept (see below) as news. Takes the library mutex
// (recursively when the init gate already holds it).
u32 ScanPresentDevices();
// Starts the event thread unless one runs; returns once it is about to wait in the driver.
u32 StartObrEventThread();
// Asks the event thread to stop, cancels the driver's wait and polls about 2 seconds for the
// thread to leave; a thread that does not is terminated where the platform can do that safely,
// and otherwise left to finish on its own (see EventThreadMayStillRun), with this module pinned
// in memory for it. Always 0.
//
// An event that the driver's wait returns after the stop request is not handled by the stopped
// thread (its stopper may hold the library mutex the handling needs): it is kept, and the next
// owner of the port table applies it under the library mutex: the next initialisation's scan,
// after its devices, or the next event thread before its first wait.
u32 StopObrEventThread();
// The same from the unload hook: kept events are dropped and no more are kept, and a thread held
// in the driver is waited for where it cannot be ended (the module is unmapped afterwards).
u32 StopObrEventThreadForUnload();
// True while an event thread (the running one, or one that a stop had to leave behind) may still
// be executing driver code. While it is true the driver library must stay loaded: FinalGMAPI
// and the init gate's failure path consult it before unloading.
bool EventThreadMayStillRun();

u32 MonitorInsertToken(const char* name);
u32 MonitorRemoveToken(const char* name);
// Records one event on a port (count and type published together) and wakes every waiting
// thread. The caller holds the library mutex.
u32 ObrionSetEvent(u32 port, u32 eventType);
}  // namespace obr
