// The process-local mutex on POSIX: a robust, recursive pthread mutex. Robustness gives the
// "abandoned counts as obtained" rule: when the owning thread ends, the next locker gets
// EOWNERDEAD, marks the mutex consistent and owns it once, whatever depth the dead owner held.
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "platform/platform.h"

namespace obr::platform {

Mutex::~Mutex() { Destroy(); }

u32 Mutex::Create() {
  if (impl_ != nullptr) return 0;
  auto* m = new (std::nothrow) pthread_mutex_t;
  if (m == nullptr) return ENOMEM;
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete m;
    return static_cast<u32>(rc);
  }
  impl_ = m;
  return 0;
}

void Mutex::Destroy() {
  if (impl_ == nullptr) return;
  auto* m = static_cast<pthread_mutex_t*>(impl_);
  pthread_mutex_destroy(m);
  delete m;
  impl_ = nullptr;
}

u32 Mutex::Lock() {
  if (impl_ == nullptr) return EINVAL;
  auto* m = static_cast<pthread_mutex_t*>(impl_);
  int rc = pthread_mutex_lock(m);
  if (rc == EOWNERDEAD) {
    // The previous owner ended while holding it; we own it now (count 1). Marking it consistent
    // keeps it usable after our unlock instead of turning it permanently unrecoverable.
    rc = pthread_mutex_consistent(m);
    if (rc != 0) {
      pthread_mutex_unlock(m);
      return static_cast<u32>(rc);
    }
  }
  return static_cast<u32>(rc);
}

void Mutex::Unlock() {
  if (impl_ != nullptr) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(impl_));
}

u32 Mutex::TraceValue() const {
  return static_cast<u32>(reinterpret_cast<std::uintptr_t>(impl_));
}

}  // namespace obr::platform
