// Threads on POSIX. A handle is a small heap record shared by the thread and its owner: the
// thread's trampoline marks it ended (under the record's lock, with a broadcast) when the thread
// function returns, so ThreadActive and WaitThread never touch pthread_join. CloseThread joins a
// thread that has ended (or ends within a short grace) and detaches one that has not, so each
// thread is joined or detached exactly once; the last of the two holders frees the record.
//
// Forced termination: POSIX has no safe counterpart of TerminateThread. pthread_cancel would
// unwind (or stop) the thread in the middle of the driver's code, possibly holding the driver's
// locks or our mutexes, and asynchronous cancellation is undefined for nearly every library call.
// TerminateThreadForcibly therefore refuses (returns false) and the thread keeps running until
// its own function returns; the caller keeps the code and data it uses alive.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/platform.h"

namespace obr::platform {
namespace {

constexpr u32 kCloseGraceMs = 250;

struct ThreadRecord {
  pthread_t thread{};
  ThreadMain main = nullptr;
  void* arg = nullptr;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t endedCond;
  bool ended = false;          // guarded by lock
  std::atomic<bool> detached{false};  // pthread_detach done: CloseThread must not join
  std::atomic<int> holders{2};  // the thread and the handle
  u32 exitCode = 0;
};

void Release(ThreadRecord* r) {
  if (r->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pthread_cond_destroy(&r->endedCond);
    pthread_mutex_destroy(&r->lock);
    delete r;
  }
}

void* Trampoline(void* p) {
  auto* r = static_cast<ThreadRecord*>(p);
  const u32 code = r->main(r->arg);
  pthread_mutex_lock(&r->lock);
  r->exitCode = code;
  r->ended = true;
  pthread_cond_broadcast(&r->endedCond);
  pthread_mutex_unlock(&r->lock);
  Release(r);
  return nullptr;
}

}  // namespace

u32 StartThread(ThreadHandle* out, ThreadMain main, void* arg) {
  if (out == nullptr) return EINVAL;
  *out = nullptr;
  if (main == nullptr) return EINVAL;
  auto* r = new (std::nothrow) ThreadRecord;
  if (r == nullptr) return ENOMEM;
  r->main = main;
  r->arg = arg;
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  int rc = pthread_cond_init(&r->endedCond, &ca);
  pthread_condattr_destroy(&ca);
  if (rc != 0) {
    delete r;
    return static_cast<u32>(rc);
  }
  rc = pthread_create(&r->thread, nullptr, &Trampoline, r);
  if (rc != 0) {
    pthread_cond_destroy(&r->endedCond);
    delete r;
    errno = rc;
    return static_cast<u32>(rc);
  }
  *out = r;
  return 0;
}

bool ThreadActive(ThreadHandle thread) {
  if (thread == nullptr) return false;
  auto* r = static_cast<ThreadRecord*>(thread);
  pthread_mutex_lock(&r->lock);
  const bool active = !r->ended;
  pthread_mutex_unlock(&r->lock);
  return active;
}

bool WaitThread(ThreadHandle thread, u32 ms) {
  if (thread == nullptr) return true;
  auto* r = static_cast<ThreadRecord*>(thread);
  timespec deadline{};
  if (ms != 0xFFFFFFFFu) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  pthread_mutex_lock(&r->lock);
  while (!r->ended) {
    if (ms == 0xFFFFFFFFu) {
      pthread_cond_wait(&r->endedCond, &r->lock);
    } else if (pthread_cond_timedwait(&r->endedCond, &r->lock, &deadline) == ETIMEDOUT) {
      break;
    }
  }
  const bool ended = r->ended;
  pthread_mutex_unlock(&r->lock);
  return ended;
}

bool TerminateThreadForcibly(ThreadHandle, u32) { return false; }

void CloseThread(ThreadHandle thread) {
  if (thread == nullptr) return;
  auto* r = static_cast<ThreadRecord*>(thread);
  // A thread that has told its owner it is leaving (the event thread's stop flag) may still be
  // returning through this module's code. Give it a moment to end and join it, so that nothing
  // of this module runs in it once CloseThread returns and the module may be unloaded. A thread
  // that is still busy after that is detached and left to finish on its own.
  const bool ended = WaitThread(thread, kCloseGraceMs);
  if (!r->detached.load(std::memory_order_acquire)) {
    if (ended) {
      pthread_join(r->thread, nullptr);
    } else {
      pthread_detach(r->thread);
    }
  }
  Release(r);
}

void DetachThread(ThreadHandle thread) {
  if (thread == nullptr) return;
  auto* r = static_cast<ThreadRecord*>(thread);
  if (!r->detached.exchange(true, std::memory_order_acq_rel)) pthread_detach(r->thread);
}

}  // namespace obr::platform
