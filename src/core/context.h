// The process-wide library context: the initialisation flag, the mutexes and the module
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

// One cache lock per port 1..32 (device/port_table.h checks that it matches kPortCount).
constexpr u32 kCacheLockPorts = 32;

struct LibraryContext {
  std::atomic<u32> initialised{0};   // 1 once AssertObrionInit completed; cleared by slot 51
  platform::Mutex libMutex;          // g_u4LibMutex: initialisation, insert and remove handling
  platform::Mutex cacheMutex;        // g_u4CacheMutex: sweeps over every port's cache block
  platform::Mutex portCacheMutex[kCacheLockPorts];  // port p's cache block: [p - 1]
  platform::ModuleHandle ownModule = nullptr;
  platform::ModuleHandle extUiModule = nullptr;
};

LibraryContext& Ctx();

// Lock order, without exception:
//
//     library mutex  ->  cache mutex  ->  one port's cache lock
//
// A holder takes the ones it needs in this order and may skip any; nobody takes an earlier one
// while holding a later one. At most one port's cache lock is held at a time: work that visits
// several ports (a sweep freeing every block, a lookup of an application or file handle) takes
// the ports one after another and lets each go before taking the next, so two port locks are
// never waited for together and the port locks need no order among themselves.
//
//   - library mutex: the init gate, the monitor's insert and remove handling (which call the
//     driver's connect and disconnect under it; both run on one thread or under the gate).
//   - cache mutex: the sweeps that free every port's block (the gate's reset, process detach),
//     so two sweeps never interleave. Never held across a driver call.
//   - a port's cache lock: everything that reads or changes that port's block, including the
//     driver calls that fill it (device information, application lists, opening applications and
//     files, file attributes and contents) and the remove handling freeing it. A slow device
//     therefore delays only work on its own port: the removal of another port, and operations on
//     other ports, never wait for it. (Holding one lock over every port while the driver ran
//     made one slow token stall all of them.)
//
// All are recursive for their owner, waited on without limit, and an abandoned mutex counts as
// obtained. A non-zero result means the caller does not own the mutex.
u32 CreateObrLibMutex();
// The cache mutex and the 32 port cache locks together: 0, or the first failure's code with
// none of them left created.
u32 CreateCacheMutex();
u32 DestroyObrLibMutex();
u32 DestroyCacheMutex();
u32 LockObrLib();
u32 UnlockObrLib();
u32 LockCache();
u32 UnlockCache();
// Port 1..32; any other port is refused (non-zero) and owns nothing.
u32 LockPortCache(u32 port);
u32 UnlockPortCache(u32 port);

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

// Holds one port's cache lock for a scope, or none. Take moves the hold to another port (the
// earlier one is let go first, so two are never held); a failed lock is remembered so the scope
// does not unlock.
class PortCacheLock {
 public:
  PortCacheLock() = default;
  explicit PortCacheLock(u32 port) { Take(port); }
  ~PortCacheLock() { Release(); }
  PortCacheLock(const PortCacheLock&) = delete;
  PortCacheLock& operator=(const PortCacheLock&) = delete;

  void Take(u32 port) {
    Release();
    port_ = port;
    owned_ = LockPortCache(port) == 0;
  }
  void Release() {
    if (owned_) UnlockPortCache(port_);
    owned_ = false;
    port_ = 0;
  }
  bool owned() const { return owned_; }

 private:
  u32 port_ = 0;
  bool owned_ = false;
};

}  // namespace obr
