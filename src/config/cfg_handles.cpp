#include "config/cfg_handles.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>

#include "base/tagged_alloc.h"

namespace obr {

namespace {

constexpr const char* kTag = "ConfigAPI";

struct Slot {
  OBR_CFG_HANDLE handle;
  CfgFile* cfg;
};

// A lock that needs no construction or destruction at run time, so the registry is usable at
// any point of the process's life (the C runtime's mutex is not constant-initialised everywhere).
class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};

// No destructor to run, so a late caller during process exit still finds it intact.
struct Registry {
  SpinLock lock;
  Slot* slots = nullptr;  // TaggedAlloc'd, `capacity` entries, the first `count` in use
  std::size_t count = 0;
  std::size_t capacity = 0;
  u32 last = 0;
};

constinit Registry g_handles;

Slot* FindSlot(OBR_CFG_HANDLE h) {
  for (std::size_t i = 0; i < g_handles.count; ++i) {
    if (g_handles.slots[i].handle == h) return &g_handles.slots[i];
  }
  return nullptr;
}

}  // namespace

CfgFile* FindCfgFile(OBR_CFG_HANDLE h) {
  if (h == 0) return nullptr;
  std::lock_guard<SpinLock> guard(g_handles.lock);
  Slot* slot = FindSlot(h);
  return slot ? slot->cfg : nullptr;
}

OBR_CFG_HANDLE RegisterCfgFile(CfgFile* cfg) {
  std::lock_guard<SpinLock> guard(g_handles.lock);
  Registry& r = g_handles;
  if (r.count == r.capacity) {
    const std::size_t capacity = r.capacity ? r.capacity * 2 : 8;
    auto* slots = static_cast<Slot*>(TaggedAlloc(capacity * sizeof(Slot), kTag, __LINE__));
    if (!slots) return 0;
    for (std::size_t i = 0; i < r.count; ++i) slots[i] = r.slots[i];
    TaggedFree(r.slots, kTag, __LINE__);
    r.slots = slots;
    r.capacity = capacity;
  }
  OBR_CFG_HANDLE h;
  do {
    h = ++r.last;
  } while (h == 0 || FindSlot(h) != nullptr);
  r.slots[r.count++] = {h, cfg};
  return h;
}

CfgFile* UnregisterCfgFile(OBR_CFG_HANDLE h) {
  if (h == 0) return nullptr;
  std::lock_guard<SpinLock> guard(g_handles.lock);
  Slot* slot = FindSlot(h);
  if (!slot) return nullptr;
  CfgFile* cfg = slot->cfg;
  *slot = g_handles.slots[--g_handles.count];
  // Nothing stays allocated while no file is open (the library may be unloaded then).
  if (g_handles.count == 0) {
    TaggedFree(g_handles.slots, kTag, __LINE__);
    g_handles.slots = nullptr;
    g_handles.capacity = 0;
  }
  return cfg;
}

}  // namespace obr
