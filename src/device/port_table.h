// The port table: 32 PortRecords, one per port 1..32, and their per-port caches.
//
// Who writes what:
//   - the monitor's insert and remove handling, under the library mutex, writes a record's
//     device fields (handle, flags, name, port number) and publishes its events;
//   - AssertObrionInit resets the table (FreeAllPortCaches, ClearAllPortRecords) under the
//     library mutex;
//   - ObrWaitForDevEvent writes only the events-seen values of its own cursor slot;
//   - a port's cache pointer and its cache block are read and changed only under that port's
//     cache lock (PortCacheLock, core/context.h); the pointer is atomic as well, so a lookup may
//     pass over a port without a block without taking its lock.
// Everything else reads the records without a lock, so every field a lock-free reader touches is
// atomic. A port's event count and last event type share one 64-bit word, so a reader never pairs
// a new count with an old type.
#pragma once
#include <atomic>

#include "base/types.h"
#include "core/context.h"
#include "device/atomic_name.h"
#include "device/port_cache.h"

namespace obr {

constexpr u32 kPortCount = 32;
static_assert(kPortCount == kCacheLockPorts, "one cache lock per port");
constexpr u32 kCursorCount = 32;
constexpr u32 kPortPresent = 1;  // flags bit 0: a device is present on this port

constexpr u32 kEventInserted = 1;
constexpr u32 kEventRemoved = 2;

// One calling thread's reading position: its thread id is kept in the first record only, its
// events-seen value in every record at the same slot.
struct ThreadCursor {
  std::atomic<u32> threadId{0};  // 0 = free
  std::atomic<u32> seen{0};
};

// A port's event history in one word: count in the high half, last event type in the low half.
struct PortEvents {
  u32 count;
  u32 type;
};
inline PortEvents UnpackEvents(u64 word) {
  return PortEvents{static_cast<u32>(word >> 32), static_cast<u32>(word)};
}
inline u64 PackEvents(u32 count, u32 type) { return (static_cast<u64>(count) << 32) | type; }

struct PortRecord {
  std::atomic<u32> deviceHandle{0};  // the driver's handle from connect; 0 when none
  std::atomic<u32> flags{0};         // kPortPresent
  AtomicName name;                   // kept after removal, so a re-inserted key finds its port
  std::atomic<u32> portNumber{0};    // index + 1, written when a device is connected
  std::atomic<u64> events{0};        // PackEvents(count, type); see ObrionSetEvent
  ThreadCursor cursors[kCursorCount];
  std::atomic<PortCache*> cache{nullptr};  // changed only under the port's cache lock
};
static_assert(std::atomic<u64>::is_always_lock_free, "the event word must be lock-free");

// Record of port p (1..32) is PortTable()[p - 1].
PortRecord* PortTable();

// Frees every port's cache block, taking each port's cache lock in turn (the caller holds the
// cache mutex, or failed to take it; a port lock that cannot be taken does not keep its block).
void FreeAllPortCaches();
// Returns all 32 records to the empty state: no device, no name, no port number. Every cursor
// whose thread is not inside ObrWaitForDevEvent at this moment is freed (its thread id cleared),
// so threads that have ended give their slots back at each initialisation. The event history
// (counts, last types) is kept and every cursor is marked as having seen it: a waiting thread
// keeps its slot, nothing that happened before counts as news, and a count never goes backwards
// under a thread that is scanning it.
void ClearAllPortRecords();

// 0 and the driver handle; 0xC0450008 (null out), 0xC0450009 (port not 1..32, no device, handle
// 0), 0xC0450021 (the record's port number disagrees with its place). No lock.
u32 GetPortHandle(u32* handle, u32 port);
// The port's cache block, allocated zero-filled on first use. The caller holds the port's cache
// lock.
// 0xC0450009 for a port outside 1..32 or one without a present device (a block made for a port
// whose device has just gone would outlive it); the plain value 8 when the block cannot be
// allocated.
u32 GetPortCache(u32 port, PortCache** block);
// The port's block if one exists, never allocating (null otherwise). The caller holds the port's
// cache lock.
PortCache* FindPortCache(u32 port);
// Frees the port's block and clears its pointer. The caller holds the port's cache lock.
void FreePortCache(u32 port);

// Visits the blocks of ports 1..32 in order, each with its port's cache lock held in `lock`
// (ports without a block are passed over unlocked). `visit(port, block)` answers true to stop:
// the call then returns true with that port's lock still held in `lock`, for the caller's work
// on what it found. Otherwise `lock` ends up holding nothing and the call returns false. The
// caller holds no port's cache lock when it calls.
template <class Visit>
bool VisitPortCaches(PortCacheLock& lock, Visit visit) {
  for (u32 port = 1; port <= kPortCount; ++port) {
    if (PortTable()[port - 1].cache.load(std::memory_order_acquire) == nullptr) continue;
    lock.Take(port);
    // Read again under the lock: the block may have gone meanwhile.
    PortCache* block = FindPortCache(port);
    if (block != nullptr && visit(port, *block)) return true;
  }
  lock.Release();
  return false;
}

// The cursor slot (0..31) of a thread: the cursor already holding its id, else the lowest free
// one (claimed with compare-and-swap, so two new threads never share it), else cursor 31, which
// then changes hands. The events-seen values of a claimed slot are left as they were.
void FindThreadSlot(u32 threadId, PortRecord& firstRecord, u32* slot);
// The event wait's hold on its cursor for the time of one call: the slot of the calling thread
// (FindThreadSlot) marked as in use, so that ClearAllPortRecords meanwhile leaves it to the
// thread. Every EnterEventWait is matched by one LeaveEventWait with the slot it returned.
u32 EnterEventWait(u32 threadId);
void LeaveEventWait(u32 slot);

// Blocks and contents currently allocated for port caches (for tests and benchmarks).
u32 LivePortCacheBlocks();
u32 LiveFileContents();

}  // namespace obr
