#include "device/port_table.h"

#include <cstring>
#include <mutex>
#include <new>

#include "core/context.h"
#include "base/tagged_alloc.h"

namespace obr {
namespace {

constexpr const char* kTag = "source/ObrionAPI.cpp";

// Constant-initialised and trivially destructible: a still-running event thread may read it
// after the module's static destructors have run.
PortRecord g_ports[kPortCount];

// Threads inside ObrWaitForDevEvent per cursor slot (cursor 31 may be shared). A slot is claimed
// and marked, and cursors are freed, under g_cursorMutex only, so a reset never frees a slot that
// a thread has just claimed and is about to mark.
std::atomic<u32> g_inWait[kCursorCount];
std::mutex& CursorMutex() {
  // Never destroyed: a host thread may still wait for events while static destructors run.
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* const m = new (storage) std::mutex;
  return *m;
}

// Relaxed order is enough for both counters: they are only tallies, and no other data is published
// through them.
std::atomic<u32> g_liveBlocks{0};
std::atomic<u32> g_liveContents{0};

// Harmless on an entry without content, so callers need not test first; the counter drops only
// when a buffer was really freed.
void FreeContent(FileEntry& file) {
  if (file.content != nullptr) {
    TaggedFree(file.content, kTag, __LINE__);
    g_liveContents.fetch_sub(1, std::memory_order_relaxed);
  }
  file.content = nullptr;
  file.contentSize = 0;
  file.contentCached = 0;
}

// Walks all 32 places rather than fileCount, so a content is found even where the count does not
// cover it.
void FreeAppContents(AppEntry& app) {
  for (FileEntry& f : app.files) FreeContent(f);
}

}  // namespace

PortRecord* PortTable() { return g_ports; }

// ---- cache entries -----------------------------------------------------------------------------

u8* AllocFileContent(FileEntry& file, u32 size) {
  // The old content goes before the size check, so a refused size also leaves the entry empty. On
  // success contentCached is still 0; whoever fills the buffer has to set it.
  FreeContent(file);
  if (size == 0 || size >= kFileCacheLimit) return nullptr;
  auto* p = static_cast<u8*>(TaggedAlloc(size, kTag, __LINE__));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, size);
  g_liveContents.fetch_add(1, std::memory_order_relaxed);
  file.content = p;
  file.contentSize = size;
  return p;
}

void ClearFileEntry(FileEntry& file) {
  FreeContent(file);
  // Must follow the free: the memset wipes the only pointer to the content.
  std::memset(&file, 0, sizeof file);
}

void ClearAppEntry(AppEntry& app) {
  FreeAppContents(app);
  std::memset(&app, 0, sizeof app);
}

void EraseAppEntry(PortCache& cache, u32 index) {
  // The second test keeps a bad count from driving the move past the array. With appCount 5 and
  // index 1, entries 2 to 4 move to 1 to 3, place 4 is cleared and the count becomes 4.
  if (index >= cache.appCount || cache.appCount > kAppCapacity) return;
  FreeAppContents(cache.apps[index]);
  // The entries behind move with their content pointers, so ownership moves with them and the
  // vacated last place is cleared without freeing.
  std::memmove(&cache.apps[index], &cache.apps[index + 1],
               sizeof(AppEntry) * (cache.appCount - index - 1));
  std::memset(&cache.apps[cache.appCount - 1], 0, sizeof(AppEntry));
  --cache.appCount;
}

void ClearPortCache(PortCache& cache) {
  for (AppEntry& app : cache.apps) FreeAppContents(app);
  std::memset(&cache, 0, sizeof cache);
}

// ---- blocks ------------------------------------------------------------------------------------

u32 GetPortCache(u32 port, PortCache** block) {
  if (port == 0 || port > kPortCount) return RC_BAD_PORT;
  PortRecord& r = g_ports[port - 1];
  PortCache* cache = r.cache.load(std::memory_order_relaxed);
  if (cache == nullptr) {
    // The remove handling clears the present bit before it frees the block under this same
    // mutex, so a port seen absent here may already have lost its block for good.
    if ((r.flags.load(std::memory_order_acquire) & kPortPresent) == 0) return RC_BAD_PORT;
    void* p = TaggedAlloc(sizeof(PortCache), kTag, __LINE__);
    if (p == nullptr) return RC_PLAIN_CACHE_ALLOC;
    std::memset(p, 0, sizeof(PortCache));
    cache = static_cast<PortCache*>(p);
    // Release: a lookup that sees the pointer without the lock takes the lock before it reads.
    r.cache.store(cache, std::memory_order_release);
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  }
  if (block != nullptr) *block = cache;
  return 0;
}

PortCache* FindPortCache(u32 port) {
  if (port == 0 || port > kPortCount) return nullptr;
  return g_ports[port - 1].cache.load(std::memory_order_relaxed);
}

void FreePortCache(u32 port) {
  if (port == 0 || port > kPortCount) return;
  PortRecord& r = g_ports[port - 1];
  PortCache* cache = r.cache.load(std::memory_order_relaxed);
  if (cache == nullptr) return;
  r.cache.store(nullptr, std::memory_order_release);
  ClearPortCache(*cache);
  TaggedFree(cache, kTag, __LINE__);
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void FreeAllPortCaches() {
  for (u32 port = 1; port <= kPortCount; ++port) {
    PortCacheLock lock(port);  // freed even when the lock was not obtained
    FreePortCache(port);
  }
}

u32 LivePortCacheBlocks() { return g_liveBlocks.load(std::memory_order_relaxed); }
u32 LiveFileContents() { return g_liveContents.load(std::memory_order_relaxed); }

// ---- records -----------------------------------------------------------------------------------

void ClearAllPortRecords() {
  {
    CacheLock lock;
    FreeAllPortCaches();
  }
  {
    std::lock_guard<std::mutex> hold(CursorMutex());
    for (u32 i = 0; i < kCursorCount; ++i) {
      if (g_inWait[i].load(std::memory_order_acquire) == 0) {
        g_ports[0].cursors[i].threadId.store(0, std::memory_order_release);
      }
    }
  }
  for (PortRecord& r : g_ports) {
    r.flags.store(0, std::memory_order_release);
    r.deviceHandle.store(0, std::memory_order_relaxed);
    r.portNumber.store(0, std::memory_order_relaxed);
    r.name.Store(nullptr);
    const u32 count = UnpackEvents(r.events.load(std::memory_order_acquire)).count;
    for (ThreadCursor& c : r.cursors) c.seen.store(count, std::memory_order_release);
  }
}

u32 GetPortHandle(u32* handle, u32 port) {
  if (handle == nullptr) return RC_BAD_ARGUMENT;
  if (port == 0 || port > kPortCount) return RC_BAD_PORT;
  const PortRecord& r = g_ports[port - 1];
  // The insert handling writes handle and port number before it sets the present bit (release).
  if ((r.flags.load(std::memory_order_acquire) & kPortPresent) == 0) return RC_BAD_PORT;
  if (r.portNumber.load(std::memory_order_relaxed) != port) return RC_NO_MEMORY;
  const u32 h = r.deviceHandle.load(std::memory_order_acquire);
  // The handle can be zeroed by a reset after the present bit was read, so it is checked again
  // here.
  if (h == 0) return RC_BAD_PORT;
  *handle = h;
  return 0;
}

namespace {
// The whole table is searched for the id before a free cursor is claimed. If the thread holds slot
// 5 and slot 2 is free, it gets 5 again instead of owning two.
u32 ClaimSlot(u32 threadId, PortRecord& first) {
  for (u32 i = 0; i < kCursorCount; ++i) {
    if (first.cursors[i].threadId.load(std::memory_order_acquire) == threadId) return i;
  }
  for (u32 i = 0; i < kCursorCount; ++i) {
    // Set anew for each cursor, because a failed exchange overwrites it with the id it found.
    u32 expected = 0;
    if (first.cursors[i].threadId.compare_exchange_strong(expected, threadId,
                                                          std::memory_order_acq_rel)) {
      return i;
    }
  }
  first.cursors[kCursorCount - 1].threadId.store(threadId, std::memory_order_release);
  return kCursorCount - 1;
}
}  // namespace

void FindThreadSlot(u32 threadId, PortRecord& firstRecord, u32* slot) {
  const u32 found = ClaimSlot(threadId, firstRecord);
  // A null slot pointer drops only the result; the cursor is claimed all the same.
  if (slot != nullptr) *slot = found;
}

u32 EnterEventWait(u32 threadId) {
  std::lock_guard<std::mutex> hold(CursorMutex());
  u32 slot = 0;
  FindThreadSlot(threadId, g_ports[0], &slot);
  g_inWait[slot].fetch_add(1, std::memory_order_acq_rel);
  return slot;
}

void LeaveEventWait(u32 slot) {
  if (slot < kCursorCount) g_inWait[slot].fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace obr
