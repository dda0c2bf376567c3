// Waking the threads that wait for device events, and the last steps of an event thread, which
// differ by platform.
#pragma once
#include <atomic>

#include "base/types.h"
#include "platform/platform.h"

namespace obr {

// ---- waiting callers ---------------------------------------------------------------------------
// A generation number that moves on with every published event. A waiter reads it before it
// scans the ports and then sleeps only while it is unchanged, so an event published between
// the scan and the sleep is never missed. (It wraps after 2^32 events; a waiter compares it only
// with the value it read just before its scan.)
u32 EventGeneration();
// Wakes every thread in WaitForNews (a broadcast).
void WakeEventWaiters();
// Sleeps until the generation differs from `seen`, without a time limit.
void WaitForNews(u32 seen);

// ---- end of an event thread --------------------------------------------------------------------
// How the thread tells its stopper that it has left its loop, and how the stopper makes sure it
// then runs none of this module's code. On Windows the stopper may be process detach under the
// loader lock, where the thread's own exit cannot complete: there the thread signals from inside
// a system call it never returns from, and the stopper ends it there.
struct ExitSignal;
// Null when the platform needs nothing or the objects cannot be made (then the stop flag alone
// is the signal).
ExitSignal* CreateExitSignal();
void DestroyExitSignal(ExitSignal* signal);
// The thread's last act: sets `stopFlag` to 2 and signals. Returns on POSIX; on Windows (with a
// signal) it never returns.
void LeaveEventLoop(std::atomic<u32>& stopFlag, ExitSignal* signal);
// True once the thread has called LeaveEventLoop.
bool HasLeftEventLoop(const std::atomic<u32>& stopFlag, ExitSignal* signal);
// After HasLeftEventLoop: ends or joins the thread within `ms`; true when it has ended.
bool FinishLeftThread(platform::ThreadHandle thread, ExitSignal* signal, u32 ms);
// True when LeaveEventLoop returns on this platform (the thread then releases its own state).
bool LeaveEventLoopReturns(const ExitSignal* signal);

// What became of a thread that was still inside the driver's wait after the stop's polls (a
// driver that ignores the cancel).
enum class HeldThread {
  Ended,          // it came back from the driver and returned on its own
  EndedByForce,   // terminated: it never releases its own state
  LeftBehind,     // still running; this module stays loaded for it
};
// Windows ends such a thread by force and waits up to `ms` for it. POSIX cannot end it: in the
// unload hook (`unloading`) it waits for the thread without limit, since the module is unmapped
// once the hook returns and the thread comes back through its code; anywhere else it pins the
// module for the rest of the process and leaves the thread to finish when the driver lets it go.
HeldThread EndThreadHeldByDriver(platform::ThreadHandle thread, bool unloading, u32 ms);

}  // namespace obr
