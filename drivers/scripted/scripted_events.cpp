// The scripted driver's event slots: the blocking wait for an insert or remove (slot 1) and its
// cancel (slot 2). The events come from the control interface (Plug, Unplug, PushEvent) or a reply
// queued for slot 1; the cancel mode and ReleaseWaiters decide how a wait ends without one.
#include <chrono>
#include <cstring>
#include <thread>

#include "scripted_state.h"

namespace scripted {

u32 OBR_API WaitForDevEvent(char* szDevName, u32* pu4DevNameLen, u32* pu4Event) {
  Call c(SCRIPTED_SLOT(WaitForDevEvent), {Arg(szDevName), Arg(pu4DevNameLen), Arg(pu4Event)});
  State& s = S();
  std::unique_lock<std::mutex> g(s.lock);
  // A reply queued for slot 1 answers at once (a failing wait, or an event of the test's making).
  if (c.reply().scripted) {
    const Reply& r = c.reply();
    const bool queued = r.result != SAR_OK || !r.data.empty() || !r.words.empty();
    if (queued) {
      g.unlock();
      if (r.result != SAR_OK) {
        if (r.Has(SCRIPTED_FAULT_LENGTH)) Put(pu4DevNameLen, r.reportedLen);
        return c.Answer(r.result);
      }
      Bytes name = r.data;
      if (name.empty() || name.back() != 0) name.push_back(0);
      const u32 capacity = pu4DevNameLen != nullptr ? *pu4DevNameLen : 0;
      if (szDevName != nullptr) {
        std::memcpy(szDevName, name.data(), name.size() < capacity ? name.size() : capacity);
      }
      Put(pu4DevNameLen, r.Has(SCRIPTED_FAULT_LENGTH) ? r.reportedLen : static_cast<u32>(name.size()));
      Put(pu4Event, r.Word(0, DRV_EVENT_INSERTED));
      return c.Answer(SAR_OK);
    }
  }
  ++s.waiters;
  s.changed.notify_all();
  u32 result = SAR_OK;
  for (;;) {
    if (s.released) {
      --s.waiters;
      g.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return c.Answer(SAR_NOT_EVENTERR);
    }
    if (s.cancelPending && s.cancelMode == SCRIPTED_CANCEL_HONOUR) {
      result = SAR_NOT_EVENTERR;
      break;
    }
    if (!s.events.empty()) {
      const Event& e = s.events.front();
      const u32 need = static_cast<u32>(e.name.size() + 1);
      if (pu4DevNameLen == nullptr || szDevName == nullptr) {
        result = SAR_INVALIDPARAMERR;
        break;
      }
      if (*pu4DevNameLen < need) {
        *pu4DevNameLen = need;  // the event stays queued for a larger buffer
        result = SAR_BUFFER_TOO_SMALL;
        break;
      }
      std::memcpy(szDevName, e.name.c_str(), need);
      *pu4DevNameLen = need;
      Put(pu4Event, e.type);
      s.events.pop_front();
      result = SAR_OK;
      break;
    }
    s.changed.wait(g);
  }
  --s.waiters;
  s.changed.notify_all();
  g.unlock();
  return c.Answer(result);
}

u32 OBR_API CancelWaitForDevEvent() {
  Call c(SCRIPTED_SLOT(CancelWaitForDevEvent), {});
  State& s = S();
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.cancelMode == SCRIPTED_CANCEL_HONOUR) {
      s.cancelPending = true;
      s.changed.notify_all();
    }
  }
  return c.Answer(c.reply().result);
}

}  // namespace scripted
