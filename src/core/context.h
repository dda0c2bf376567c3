// The process-wide library context: the initialisation flag, the two mutexes and the module
// handles. The lifecycle layer sets it up at attach and tears it down at detach
// (lifecycle/attach.h); every layer above the trace may lock the mutexes. Members owned by other
// parts of the library live with their owners (port table: device/port_table.h; event thread:
// device/monitor.h; settings: config/startup_settings.h; driver table: core/driver.h) and are
// reached through their accessors.
#pragma once
#include <atomic>

#include "base/types.h"
#include "platform/platform.h"

namespace obr {

struct LibraryContext {
  std::atomic<u32> initialised{0};   // 1 once AssertObrionInit completed; cleared by slot 51
  platform::Mutex libMutex;          // g_u4LibMutex: initialisation, insert and remove handling
  platform::Mutex cacheMutex;        // g_u4CacheMutex: every per-port cache block
  platform::ModuleHandle ownModule = nullptr;
  platform::ModuleHandle extUiModule = nullptr;
};

LibraryContext& Ctx();

// Lock order: library mutex before cache mutex. Both are recursive for their owner; an
// abandoned mutex counts as obtained. A non-zero result means the caller does not own it.
u32 CreateObrLibMutex();
u32 CreateCacheMutex();
u32 DestroyObrLibMutex();
u32 DestroyCacheMutex();
u32 LockObrLib();
u32 UnlockObrLib();
u32 LockCache();
u32 UnlockCache();

// Holds the cache mutex for a scope; a failed lock is remembered so the scope does not unlock.
class CacheLock {
 public:
  CacheLock() : rc_(LockCache()) {}
  ~CacheLock() {
    if (rc_ == 0) UnlockCache();
  }
  CacheLock(const CacheLock&) = delete;
  CacheLock& operator=(const CacheLock&) = delete;
  bool owned() const { return rc_ == 0; }

 private:
  u32 rc_;
};

}  // namespace obr
