// End of an event thread on Windows.
//
// Process detach (FreeLibrary) stops the event thread while holding the loader lock, and a
// thread's exit needs that lock for its thread-detach notifications: the stopper cannot wait for
// the thread to end, and once it returns the module is unmapped. A thread that merely set a flag
// and returned would still be running this module's code (the rest of its function, the runtime's
// thread wrapper) at that moment. So the thread announces its leaving from inside
// SignalObjectAndWait, which sets the "parked" event and blocks on an event nobody sets, in one
// system call: when the stopper sees the event the thread is inside the system and will never
// return to this module. The stopper then ends it with TerminateThread, which runs no
// notifications and takes no loader lock, and waits for the handle.
#include <windows.h>

#include <new>

#include "device/event_signal.h"

namespace obr {

struct ExitSignal {
  HANDLE parked;  // set by the thread as it blocks for good
  HANDLE never;   // never set
};

ExitSignal* CreateExitSignal() {
  auto* s = new (std::nothrow) ExitSignal{nullptr, nullptr};
  if (s == nullptr) return nullptr;
  s->parked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  s->never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (s->parked == nullptr || s->never == nullptr) {
    DestroyExitSignal(s);
    return nullptr;
  }
  return s;
}

void DestroyExitSignal(ExitSignal* s) {
  if (s == nullptr) return;
  if (s->parked) CloseHandle(s->parked);
  if (s->never) CloseHandle(s->never);
  delete s;
}

void LeaveEventLoop(std::atomic<u32>& stopFlag, ExitSignal* s) {
  stopFlag.store(2, std::memory_order_release);
  if (s == nullptr) return;
  for (;;) SignalObjectAndWait(s->parked, s->never, INFINITE, FALSE);
}

bool HasLeftEventLoop(const std::atomic<u32>& stopFlag, ExitSignal* s) {
  if (s == nullptr) return stopFlag.load(std::memory_order_acquire) == 2;
  return WaitForSingleObject(s->parked, 0) == WAIT_OBJECT_0;
}

bool FinishLeftThread(platform::ThreadHandle thread, ExitSignal* s, u32 ms) {
  if (s == nullptr) return platform::WaitThread(thread, ms);
  // The thread is blocked inside the system for good and holds none of our locks.
  platform::TerminateThreadForcibly(thread, 0);
  return platform::WaitThread(thread, ms);
}

bool LeaveEventLoopReturns(const ExitSignal* s) { return s == nullptr; }

// A thread held in the driver is ended by force (exit code 22), in the unload hook as anywhere
// else: TerminateThread needs no loader lock.
HeldThread EndThreadHeldByDriver(platform::ThreadHandle thread, bool, u32 ms) {
  if (platform::TerminateThreadForcibly(thread, 22) && platform::WaitThread(thread, ms)) {
    return HeldThread::EndedByForce;
  }
  return HeldThread::LeftBehind;
}

}  // namespace obr
