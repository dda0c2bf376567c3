#include "device/event_signal.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace obr {
namespace {

struct Waiters {
  std::mutex mutex;
  std::condition_variable cv;
  std::atomic<u64> generation{0};
};

// Never destroyed: a waiting host thread or a late event thread may still use it while the
// module's static destructors run.
Waiters& W() {
  alignas(Waiters) static unsigned char storage[sizeof(Waiters)];
  static Waiters* const w = new (storage) Waiters;
  return *w;
}

}  // namespace

u64 EventGeneration() { return W().generation.load(std::memory_order_acquire); }

void WakeEventWaiters() {
  Waiters& w = W();
  {
    // Moving the generation under the mutex closes the gap between a waiter's predicate check
    // and its sleep.
    std::lock_guard<std::mutex> hold(w.mutex);
    w.generation.fetch_add(1, std::memory_order_acq_rel);
  }
  w.cv.notify_all();
}

void WaitForNews(u64 seen) {
  Waiters& w = W();
  std::unique_lock<std::mutex> hold(w.mutex);
  w.cv.wait(hold, [&] { return w.generation.load(std::memory_order_acquire) != seen; });
}

}  // namespace obr
