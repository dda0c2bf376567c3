#include "device/event_signal.h"

#include <new>

namespace obr {
namespace {

// The waiters sleep on the generation word itself (std::atomic wait: a futex on Linux), so a
// wake-up hands each of them straight back to its scan. A condition variable would make every
// woken thread take its mutex again one after another, which put the last of 32 waiters some
// 100-300 microseconds behind the first.
//
// Never destroyed: a waiting host thread or a late event thread may still use it while the
// module's static destructors run.
std::atomic<u32>& Generation() {
  alignas(std::atomic<u32>) static unsigned char storage[sizeof(std::atomic<u32>)];
  static std::atomic<u32>* const g = new (storage) std::atomic<u32>(0);
  return *g;
}

}  // namespace

u32 EventGeneration() { return Generation().load(std::memory_order_acquire); }

void WakeEventWaiters() {
  std::atomic<u32>& g = Generation();
  g.fetch_add(1, std::memory_order_acq_rel);
  g.notify_all();
}

void WaitForNews(u32 seen) {
  std::atomic<u32>& g = Generation();
  // wait() returns only once the value differs from `seen`, checked atomically with the sleep,
  // so a generation moved between the waiter's scan and this call ends the wait at once.
  while (g.load(std::memory_order_acquire) == seen) g.wait(seen, std::memory_order_acquire);
}

}  // namespace obr
