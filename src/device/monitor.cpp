#include "device/monitor.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "core/context.h"
#include "core/driver.h"
#include "core/trace.h"
#include "base/tagged_alloc.h"
#include "device/event_signal.h"
#include "device/port_table.h"
#include "platform/platform.h"

namespace obr {
namespace {

constexpr u32 kNameBuffer = DRV_DEV_NAME_BUF;  // the wait's name buffer; names are at most 259
constexpr u32 kStopPolls = 199;
constexpr u32 kPollMs = 10;
// How long a stopper waits for a thread that has left its loop to be gone for good.
constexpr u32 kReapMs = 2000;
// A device list bigger than this is a driver fault, not a list.
constexpr u32 kMaxDeviceList = 1u << 20;

// ---- the event thread's own state ------------------------------------------------------------
//
// Every started thread gets a state of its own, so a stop reaches exactly the thread it was meant
// for: a thread started later is never stopped by an old request, and an old thread that a stop
// had to leave behind never sees the flags of its successor.
struct EventThreadState {
  std::atomic<u32> stop{0};     // 1 = stop requested, 2 = the thread has left its loop
  std::atomic<u32> running{0};  // g_bEventRunning: 1 once the thread is about to wait
  std::atomic<int> holders{2};  // the thread and its stopper
  DrvWaitForDevEvent wait = nullptr;
  platform::ThreadHandle handle = nullptr;
  ExitSignal* exit = nullptr;
};

void Release(EventThreadState* st) {
  if (st->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    DestroyExitSignal(st->exit);
    delete st;
  }
}

// Serialises starting and stopping; also guards the list of threads a stop left behind. The
// event thread never takes it. Never destroyed (a late thread may outlive static destructors).
struct Control {
  std::mutex mutex;
  EventThreadState* current = nullptr;
  static constexpr int kLeftBehindMax = 8;
  platform::ThreadHandle leftBehind[kLeftBehindMax] = {};
  int leftBehindCount = 0;
};
Control& Ctl() {
  alignas(Control) static unsigned char storage[sizeof(Control)];
  static Control* const c = new (storage) Control;
  return *c;
}

// Forgets threads that a stop left behind and that have ended since. Caller holds Ctl().mutex.
bool LeftBehindStillRunning(Control& c) {
  int kept = 0;
  for (int i = 0; i < c.leftBehindCount; ++i) {
    if (platform::ThreadActive(c.leftBehind[i])) {
      c.leftBehind[kept++] = c.leftBehind[i];
    } else {
      platform::CloseThread(c.leftBehind[i]);
    }
  }
  for (int i = kept; i < c.leftBehindCount; ++i) c.leftBehind[i] = nullptr;
  c.leftBehindCount = kept;
  return kept > 0;
}

bool NameFitsBuffer(const char* name, u32 capacity) {
  return std::memchr(name, 0, capacity) != nullptr;
}

// ---- events that arrive after a stop request -----------------------------------------------
//
// A thread whose wait returns an event after its stop request cannot handle it: the handling
// takes the library mutex, which the init gate holds while it stops the thread. Dropping it would
// lose the event for good when the stopped thread was left behind in the driver and the event
// came after the next initialisation's scan: the device would never get a port. So the event is
// kept here, and the next owner of the port table applies it under the library mutex. At most
// one per stopped thread; a full store drops the newest.
struct LateEvents {
  static constexpr u32 kMax = 16;
  struct Entry {
    char name[kNameBuffer];
    u32 type;
  };
  std::mutex mutex;
  Entry entries[kMax];
  u32 count = 0;               // guarded by mutex
  bool unloading = false;      // guarded by mutex: process detach has begun, nothing is kept
  std::atomic<u32> pending{0};  // count, readable without the mutex
};
LateEvents& Late() {
  // Never destroyed: a thread left behind may return from the driver at any time.
  alignas(LateEvents) static unsigned char storage[sizeof(LateEvents)];
  static LateEvents* const l = new (storage) LateEvents;
  return *l;
}

void KeepLateEvent(const char* name, u32 type) {
  LateEvents& l = Late();
  std::lock_guard<std::mutex> hold(l.mutex);
  if (l.unloading) return;
  if (l.count == LateEvents::kMax) {
    TraceMsg("device event after a stop request dropped: too many kept");
    return;
  }
  LateEvents::Entry& e = l.entries[l.count++];
  std::memcpy(e.name, name, kNameBuffer);  // the caller checked the NUL within the buffer
  e.type = type;
  l.pending.store(l.count, std::memory_order_release);
}

void DropLateEvents() {
  LateEvents& l = Late();
  std::lock_guard<std::mutex> hold(l.mutex);
  l.unloading = true;
  l.count = 0;
  l.pending.store(0, std::memory_order_release);
}

// Applies the kept events, oldest first, as the event thread would have: announced, so waiting
// threads see them. Takes the library mutex (recursively under the init gate).
void ApplyLateEvents() {
  LateEvents& l = Late();
  if (l.pending.load(std::memory_order_acquire) == 0) return;
  const bool locked = LockObrLib() == 0;
  LateEvents::Entry taken[LateEvents::kMax];
  u32 n = 0;
  {
    std::lock_guard<std::mutex> hold(l.mutex);
    n = l.count;
    std::memcpy(taken, l.entries, sizeof(LateEvents::Entry) * n);
    l.count = 0;
    l.pending.store(0, std::memory_order_release);
  }
  for (u32 i = 0; i < n; ++i) {
    TraceMsg("device event kept from a stopped event thread");
    if (taken[i].type == kEventInserted) {
      MonitorInsertToken(taken[i].name);
    } else {
      MonitorRemoveToken(taken[i].name);
    }
  }
  if (locked) UnlockObrLib();
}

u32 EventThreadMain(void* arg) {
  auto* st = static_cast<EventThreadState*>(arg);
  u32 failuresInARow = 0;
  bool first = true;
  while (st->stop.load(std::memory_order_acquire) != 1) {
    char name[kNameBuffer];
    std::memset(name, 0, sizeof name);
    u32 length = kNameBuffer;
    u32 event = 0;
    st->running.exchange(1, std::memory_order_acq_rel);
    // Only once the starter has seen the thread running: the init gate holds the library mutex
    // while it waits for that, and the kept events are applied under it.
    if (first) {
      first = false;
      ApplyLateEvents();
      if (st->stop.load(std::memory_order_acquire) == 1) break;
    }
    const u32 rc = st->wait ? st->wait(name, &length, &event) : SAR_NOTSUPPORTYETERR;
    const bool named = rc == 0 && NameFitsBuffer(name, kNameBuffer);
    if (st->stop.load(std::memory_order_acquire) == 1) {
      // Kept for the next owner of the port table (see LateEvents).
      if (named && (event == kEventInserted || event == kEventRemoved)) KeepLateEvent(name, event);
      break;
    }
    if (rc != 0) {
      // A wait that fails at once would otherwise make this thread spin on the driver.
      if (++failuresInARow > 1) platform::SleepMs(kPollMs);
      continue;
    }
    failuresInARow = 0;
    if (!named) {
      TraceMsg("device event without a terminated name ignored");
      continue;
    }
    if (event == kEventInserted) {
      MonitorInsertToken(name);
    } else if (event == kEventRemoved) {
      MonitorRemoveToken(name);
    }
  }
  const bool returns = LeaveEventLoopReturns(st->exit);
  LeaveEventLoop(st->stop, st->exit);
  // Reached only where LeaveEventLoop returns; elsewhere the stopper releases for the thread.
  if (returns) Release(st);
  return 0;
}

// ---- insert and remove handling ----------------------------------------------------------------

// The first record holding `name` (compared without regard to case), or kPortCount.
u32 FindRecordByName(const char* name) {
  PortRecord* table = PortTable();
  for (u32 i = 0; i < kPortCount; ++i) {
    if (table[i].name.EqualsNoCase(name)) return i;
  }
  return kPortCount;
}

// Records one event on a port (count and type published together); the caller holds the library
// mutex. `announced` events wake the waiting threads; the initial scan's are marked seen at every
// cursor before they become visible, so no thread ever takes them for news.
void ObrionSetEvent(u32 port, u32 type, bool announced) {
  PortRecord& r = PortTable()[port - 1];
  const u32 count = UnpackEvents(r.events.load(std::memory_order_relaxed)).count + 1;
  if (!announced) {
    for (ThreadCursor& c : r.cursors) c.seen.store(count, std::memory_order_release);
  }
  // Release: the record's device fields and (for the scan) the marks above are visible to a
  // reader that sees the new count.
  r.events.store(PackEvents(count, type), std::memory_order_release);
  TraceValue("ObrionSetEvent u4Port      = ", port);
  TraceValue("ObrionSetEvent u4EventType = ", type);
  if (announced) WakeEventWaiters();
}

u32 InsertToken(const char* name, bool announced) {
  TraceEnter("Obr-API MonitorInsertToken");
  TraceMsg(name ? name : "");
  const bool locked = LockObrLib() == 0;
  u32 rc = 0;
  PortRecord* table = PortTable();
  u32 index = name ? FindRecordByName(name) : kPortCount;
  if (name == nullptr) {
    rc = RC_BAD_ARGUMENT;
  } else {
    if (index < kPortCount) {
      TraceMsg("Device name exist.");
    } else {
      for (u32 i = 0; i < kPortCount; ++i) {
        if ((table[i].flags.load(std::memory_order_acquire) & kPortPresent) == 0) {
          index = i;
          break;
        }
      }
      if (index == kPortCount) {
        rc = RC_NO_FREE_PORT;
      } else {
        // A record taken over for a new device loses the old device's fields. Its event history
        // stays: clearing it would let a scanning thread pair an old count with a new one, and
        // the first record also holds every thread's cursor id.
        PortRecord& r = table[index];
        r.deviceHandle.store(0, std::memory_order_relaxed);
        r.portNumber.store(0, std::memory_order_relaxed);
        r.name.Store(nullptr);
      }
    }
    if (rc == 0) {
      TraceValue("u4FindIndex", index);
      PortRecord& r = table[index];
      DrvConnectDev connect = Drv().ConnectDev;
      u32 handle = 0;
      const u32 drc = connect ? connect(name, &handle) : SAR_NOTSUPPORTYETERR;
      if (drc != 0 || handle == 0) {
        rc = RC_CONNECT_FAILED;
      } else {
        r.name.Store(name);
        r.portNumber.store(index + 1, std::memory_order_relaxed);
        r.deviceHandle.store(handle, std::memory_order_release);
        const u32 flags = r.flags.load(std::memory_order_relaxed);
        if ((flags & kPortPresent) == 0) {
          r.flags.store(flags | kPortPresent, std::memory_order_release);
          ObrionSetEvent(index + 1, kEventInserted, announced);
        }
      }
    }
  }
  if (locked) UnlockObrLib();
  TraceLeave("Obr-API MonitorInsertToken", rc);
  return rc;
}

}  // namespace

u32 MonitorInsertToken(const char* name) { return InsertToken(name, true); }

u32 MonitorRemoveToken(const char* name) {
  TraceEnter("Obr-API MonitorRemoveToken");
  const bool locked = LockObrLib() == 0;
  const u32 index = name ? FindRecordByName(name) : kPortCount;
  TraceValue("match u4Index", index);
  u32 rc = 0;
  if (index == kPortCount) {
    rc = RC_DEVICE_UNKNOWN;
  } else {
    const u32 port = index + 1;
    u32 handle = 0;
    rc = GetPortHandle(&handle, port);
    if (rc == 0) {
      PortRecord& r = PortTable()[index];
      DrvDisConnectDev disconnect = Drv().DisConnectDev;
      rc = disconnect ? disconnect(handle) : SAR_NOTSUPPORTYETERR;
      // Whatever the driver said, the device is gone. The event is published last, so a thread
      // that sees it finds the port absent and its cache already freed.
      r.deviceHandle.store(0, std::memory_order_release);
      const bool wasPresent = (r.flags.exchange(0, std::memory_order_acq_rel) & kPortPresent) != 0;
      {
        // Only this port's lock: work on other ports' caches, however slow its driver calls,
        // never delays a removal.
        PortCacheLock lock(port);  // freed even when the lock was not obtained
        FreePortCache(port);
      }
      if (wasPresent) ObrionSetEvent(port, kEventRemoved, true);
    }
  }
  if (locked) UnlockObrLib();
  TraceLeave("Obr-API MonitorRemoveToken", rc);
  return rc;
}

// ---- initial scan -----------------------------------------------------------------------------

namespace {

// The list of present devices from driver slot 3: its size, then the names. On success `*list`
// is the list (null for an empty one) with two zero bytes behind its `*capacity` bytes, so a
// list that lacks its final NUL (or whose reported size is too large) is never read past. On
// failure nothing is left allocated and `*line` names the failing step.
u32 ReadPresentList(char** list, u32* capacity, long* line) {
  *list = nullptr;
  DrvEnumDev enumerate = Drv().EnumDev;
  if (enumerate == nullptr) {
    *line = __LINE__;
    return RC_NO_MEMORY;
  }
  u32 size = 0;
  if (u32 rc = enumerate(1, nullptr, &size)) {
    *line = __LINE__;
    return rc;
  }
  if (size <= 2) return 0;  // an empty list
  if (size > kMaxDeviceList) {
    *line = __LINE__;
    return RC_NO_MEMORY;
  }
  const u32 room = size + 256;
  char* names = static_cast<char*>(TaggedAlloc(room + 2, kUnitMonitor, __LINE__));
  if (names == nullptr) {
    *line = __LINE__;
    return RC_NO_MEMORY;
  }
  std::memset(names, 0, room + 2);
  u32 filled = room;
  if (u32 rc = enumerate(1, names, &filled)) {
    TaggedFree(names, kUnitMonitor, __LINE__);
    *line = __LINE__;
    return rc;
  }
  *list = names;
  *capacity = room;
  return 0;
}

// Connects each listed name in order; the results do not matter.
void ConnectListed(const char* list, u32 capacity) {
  for (u32 at = 0; at < capacity && list[at] != 0;) {
    const u32 length = static_cast<u32>(std::strlen(list + at));
    // A name that runs into the end of the buffer was cut; one too long for a port record
    // cannot be connected under its own name.
    if (at + length >= capacity) break;
    if (length < kNameBuffer) {
      InsertToken(list + at, false);
    } else {
      TraceMsg("device name too long, ignored");
    }
    at += length + 1;
  }
}

// Every cursor of every port has seen its history so far.
void MarkAllSeen() {
  PortRecord* table = PortTable();
  for (u32 i = 0; i < kPortCount; ++i) {
    const u32 count = UnpackEvents(table[i].events.load(std::memory_order_acquire)).count;
    for (ThreadCursor& c : table[i].cursors) c.seen.store(count, std::memory_order_release);
  }
}

}  // namespace

u32 ScanPresentDevices() {
  const bool locked = LockObrLib() == 0;
  char* list = nullptr;
  u32 capacity = 0;
  long line = 0;
  const u32 rc = ReadPresentList(&list, &capacity, &line);
  if (rc != 0) {
    TraceError("err", kUnitMonitor, line);
    TraceValue("lresult", rc);
  } else {
    if (list) ConnectListed(list, capacity);
    MarkAllSeen();
    ApplyLateEvents();
  }
  if (list) TaggedFree(list, kUnitMonitor, __LINE__);
  if (locked) UnlockObrLib();
  return rc;
}

// ---- starting and stopping ---------------------------------------------------------------------

u32 StartObrEventThread() {
  TraceEnter("StartObrEventThread");
  Control& c = Ctl();
  std::lock_guard<std::mutex> hold(c.mutex);
  if (c.current != nullptr) {
    TraceLeave("StartObrEventThread", 0);
    return 0;
  }
  auto* st = new (std::nothrow) EventThreadState;
  if (st == nullptr) {
    TraceLeave("StartObrEventThread", RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  // The wait slot is taken once: a re-initialisation refreshes the table while this thread waits.
  st->wait = Drv().WaitForDevEvent;
  st->exit = CreateExitSignal();
  const u32 rc = platform::StartThread(&st->handle, &EventThreadMain, st);
  if (rc != 0) {
    DestroyExitSignal(st->exit);
    delete st;
    TraceLeave("StartObrEventThread", rc);
    return rc;
  }
  c.current = st;
  while (st->running.load(std::memory_order_acquire) == 0) {
    platform::SleepMs(kPollMs);
    TraceMsg("!g_bEventRunning-");
    if (!platform::ThreadActive(st->handle)) break;
  }
  TraceLeave("StartObrEventThread", 0);
  return 0;
}

namespace {

u32 StopEventThread(bool unloading) {
  TraceMsg("StopObrEventThread start");
  Control& c = Ctl();
  std::lock_guard<std::mutex> hold(c.mutex);
  EventThreadState* st = c.current;
  c.current = nullptr;
  if (st != nullptr) {
    // The request comes first: a thread woken by the cancel must find it, or it would wait in
    // the driver again. The cancel is repeated while polling, for drivers that forget a cancel
    // given before the wait began.
    st->stop.store(1, std::memory_order_release);
    DrvCancelWaitForDevEvent cancel = Drv().CancelWaitForDevEvent;
    bool left = false;
    for (u32 i = 0; i < kStopPolls; ++i) {
      if (cancel) cancel();
      if (!platform::ThreadActive(st->handle) || HasLeftEventLoop(st->stop, st->exit)) {
        TraceMsg("thread exit");
        left = true;
        break;
      }
      platform::SleepMs(kPollMs);
    }
    bool ended;
    bool threadReleased = LeaveEventLoopReturns(st->exit);
    // These trace lines, dashes included, are part of the trace contract: keep them verbatim.
    if (left) {
      TraceMsg("CloseHandle-----------");
      ended = FinishLeftThread(st->handle, st->exit, kReapMs);
    } else {
      TraceMsg("TerminateThread-----------");
      const HeldThread held = EndThreadHeldByDriver(st->handle, unloading, kReapMs);
      ended = held != HeldThread::LeftBehind;
      // A thread ended by force never releases its state.
      if (held == HeldThread::EndedByForce) threadReleased = false;
    }
    if (ended || c.leftBehindCount == Control::kLeftBehindMax) {
      platform::CloseThread(st->handle);
    } else {
      // Kept so that EventThreadMayStillRun can tell when it is gone; nobody will join it, so it
      // frees its own resources when the driver lets it go.
      platform::DetachThread(st->handle);
      c.leftBehind[c.leftBehindCount++] = st->handle;
    }
    if (!threadReleased && ended) Release(st);  // the share of a thread that cannot release it
    Release(st);
  }
  TraceValue("StopObrEventThread  END bRet", 0);
  return 0;
}

}  // namespace

u32 StopObrEventThread() { return StopEventThread(false); }

u32 StopObrEventThreadForUnload() {
  DropLateEvents();
  return StopEventThread(true);
}

bool EventThreadMayStillRun() {
  Control& c = Ctl();
  std::lock_guard<std::mutex> hold(c.mutex);
  return c.current != nullptr || LeftBehindStillRunning(c);
}

}  // namespace obr
