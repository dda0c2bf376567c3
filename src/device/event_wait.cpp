// ObrWaitForDevEvent: each calling thread reads the port table's event history through its own
// cursor slot, without a lock.
#include "core/api_call.h"
#include "core/init_gate.h"
#include "device/device_api.h"
#include "device/event_signal.h"
#include "device/port_table.h"
#include "platform/platform.h"

using namespace obr;

namespace {

// True when `count` is ahead of `seen`; wrap-safe, and a mark that ran ahead of a count the
// reader loaded earlier never looks like news.
bool Ahead(u32 count, u32 seen) { return static_cast<i32>(count - seen) > 0; }

// Takes the first port (in port order) with an event this slot has not seen. The claim is a
// compare-and-swap of the slot's seen value, so an event is handed out once per slot even when
// two threads share cursor 31 or the initial scan marks the slot at the same moment.
bool TakeNextEvent(u32 slot, u32* port, u32* type) {
  PortRecord* table = PortTable();
  for (;;) {
    bool raced = false;
    for (u32 i = 0; i < kPortCount && !raced; ++i) {
      PortRecord& r = table[i];
      // Count and type come from one load, and its acquire makes every mark stored before the
      // count was published visible to the load of the seen value below.
      const PortEvents e = UnpackEvents(r.events.load(std::memory_order_acquire));
      std::atomic<u32>& seen = r.cursors[slot].seen;
      u32 before = seen.load(std::memory_order_acquire);
      if (!Ahead(e.count, before)) continue;
      if (seen.compare_exchange_strong(before, e.count, std::memory_order_acq_rel)) {
        *port = i + 1;
        *type = e.type;
        return true;
      }
      raced = true;
    }
    if (!raced) return false;
  }
}

}  // namespace

OBR_EXTERN_C OBR_U32 OBR_API ObrWaitForDevEvent(OBR_U32* pu4Port, OBR_U32* pu4Event,
                                                OBR_U32 u4Flag) {
  ApiCall call("ObrWaitForDevEvent");
  if (u32 rc = AssertObrionInit()) return call.fail(rc, __LINE__);
  const u32 mode = u4Flag & 0xFFu;
  if (pu4Port == nullptr || pu4Event == nullptr || mode > OBR_WAIT_BLOCK) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  // The cursor is held for the whole call: an initialisation meanwhile must not give it away.
  struct CursorHold {
    u32 slot;
    ~CursorHold() { LeaveEventWait(slot); }
  } const hold{EnterEventWait(platform::ThreadId())};
  const u32 slot = hold.slot;
  for (;;) {
    // Read before the scan: an event published after it moves the generation, so the sleep
    // below ends at once instead of missing it.
    const u32 generation = EventGeneration();
    u32 port = 0, type = 0;
    if (TakeNextEvent(slot, &port, &type)) {
      *pu4Port = port;
      *pu4Event = type;
      call.value("!!!!! *pu4Port  = ", port);
      call.value("!!!!! *pu4Event = ", type);
      return call.done(0);
    }
    if (mode == OBR_WAIT_POLL) return call.done(RC_NO_EVENT);
    // Every announced event moves the generation after its count is stored, so the scan above
    // has either seen it or the sleep ends for it: no periodic rescan is needed.
    WaitForNews(generation);
  }
}
