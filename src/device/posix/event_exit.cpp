// End of an event thread on POSIX: nothing holds a loader lock against the thread's exit, so the
// thread simply returns and its stopper joins it.
//
// A thread held in the driver cannot be ended (there is no safe forced termination), and it will
// come back through this module's code when the driver lets it go. The module must therefore
// still be mapped then. A reference taken inside the unload hook does not keep it mapped (the
// dynamic linker has already decided to unmap it), and one taken earlier keeps the unload hook
// from running at all. So the unload hook waits for the thread, and a stop anywhere else that
// has to leave a thread behind pins the module at that moment: from then on dlclose leaves it
// mapped and its unload hook runs only at exit.
#include "core/trace.h"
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

HeldThread EndThreadHeldByDriver(platform::ThreadHandle thread, bool unloading, u32) {
  if (unloading) {
    TraceMsg("event thread held in the driver: the unload waits for it to return");
    platform::WaitThread(thread, platform::kWaitForever);
    return HeldThread::Ended;
  }
  TraceMsg(platform::PinOwnModule()
               ? "event thread held in the driver: library kept loaded until exit"
               : "event thread held in the driver: library could not be kept loaded");
  return HeldThread::LeftBehind;
}

}  // namespace obr
