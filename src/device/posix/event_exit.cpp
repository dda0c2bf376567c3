// End of an event thread on POSIX: nothing holds a loader lock against the thread's exit, so the
// thread simply returns and its stopper joins it.
#include "device/event_signal.h"

namespace obr {

ExitSignal* CreateExitSignal() { return nullptr; }
void DestroyExitSignal(ExitSignal*) {}

void LeaveEventLoop(std::atomic<u32>& stopFlag, ExitSignal*) {
  stopFlag.store(2, std::memory_order_release);
}

bool HasLeftEventLoop(const std::atomic<u32>& stopFlag, ExitSignal*) {
  return stopFlag.load(std::memory_order_acquire) == 2;
}

bool FinishLeftThread(platform::ThreadHandle thread, ExitSignal*, u32 ms) {
  return platform::WaitThread(thread, ms);
}

bool LeaveEventLoopReturns(const ExitSignal*) { return true; }

}  // namespace obr
