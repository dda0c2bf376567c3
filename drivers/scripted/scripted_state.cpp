// The scripted driver's state and its control interface (the "ScriptedDriverControl" export).
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "base/ascii.h"
#include "scripted_state.h"

namespace scripted {
namespace {

using Clock = std::chrono::steady_clock;

// Deep-copies a C reply, so the caller's struct and buffer can go once this returns. Null still
// gives a reply marked scripted, with result SAR_OK and no data. That is what queuing null does,
// while CtlSetReply handles null itself.
Reply FromC(const ScriptedReply* r) {
  Reply out;
  out.scripted = true;
  if (r == nullptr) return out;
  out.result = r->u4Result;
  if (r->pu1Data != nullptr && r->u4DataLen > 0) out.data.assign(r->pu1Data, r->pu1Data + r->u4DataLen);
  // A count above SCRIPTED_MAX_WORDS is cut down to it, not refused.
  const u32 words = r->u4WordCount < SCRIPTED_MAX_WORDS ? r->u4WordCount : SCRIPTED_MAX_WORDS;
  out.words.assign(r->au4Words, r->au4Words + words);
  out.faults = r->u4Faults;
  out.reportedLen = r->u4ReportedLen;
  out.delayMs = r->u4DelayMs;
  return out;
}

// The logged inputs (PINs and keys among them) wipe themselves as the log lets them go.
void WipeLog(State& s) {
  s.log.clear();
  s.sequence = 0;
  std::memset(s.slotCalls, 0, sizeof s.slotCalls);
  std::memset(s.slotEntries, 0, sizeof s.slotEntries);
}

// Reads names that each end in a zero byte, with an empty name closing the list: the bytes A B 0 C
// 0 0 give "AB" and "C". Null gives an empty list.
std::vector<std::string> ParseList(const char* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  while (*list != 0) {
    names.emplace_back(list);
    list += names.back().size() + 1;
  }
  return names;
}

bool SameName(const std::string& a, const char* b) { return obr::ascii::EqualFold(a, b); }

bool ValidSlot(u32 slot) { return slot < SCRIPTED_SLOTS; }

// ---- the control functions -------------------------------------------------------------------

void OBR_API CtlReset() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.ResetLocked();
  s.changed.notify_all();
}

void OBR_API CtlSetReply(u32 slot, const ScriptedReply* reply) {
  if (!ValidSlot(slot)) return;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Null puts back a default Reply, whose scripted flag is false, and so the built-in behaviour.
  // Replies already queued stay and are still used first.
  s.slots[slot].standing = reply != nullptr ? FromC(reply) : Reply{};
  s.changed.notify_all();
}

void OBR_API CtlSetResult(u32 slot, u32 result) {
  if (!ValidSlot(slot)) return;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Only the result changes: data, words, faults and delay from an earlier standing reply remain
  // in force.
  s.slots[slot].standing.result = result;
  s.slots[slot].standing.scripted = true;
  s.changed.notify_all();
}

void OBR_API CtlQueueReply(u32 slot, const ScriptedReply* reply) {
  if (!ValidSlot(slot)) return;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Each queued reply serves one call, in order; when the queue is empty, calls fall back to the
  // standing reply.
  s.slots[slot].queued.push_back(FromC(reply));
  s.changed.notify_all();
}

void OBR_API CtlOmitSlot(u32 slot, u32 omit) {
  if (!ValidSlot(slot)) return;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.slots[slot].omitted = omit != 0;
}

void OBR_API CtlSetTableVersion(u32 version) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.tableVersion = version;
}

void OBR_API CtlSetPresent(const char* list) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.present = ParseList(list);
}

void OBR_API CtlPlug(const char* name) {
  if (name == nullptr) return;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // A name that is already present, in whatever case, is not listed twice, but the insertion event
  // is queued all the same.
  bool there = false;
  for (const auto& p : s.present) there = there || SameName(p, name);
  if (!there) s.present.emplace_back(name);
  s.events.push_back(Event{name, DRV_EVENT_INSERTED});
  s.changed.notify_all();
}

void OBR_API CtlUnplug(const char* name) {
  if (name == nullptr) return;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  for (auto it = s.present.begin(); it != s.present.end();) {
    // erase returns the element after the removed one, so the iterator steps on by itself only
    // when nothing was erased. The removal event follows even if no name matched.
    it = SameName(*it, name) ? s.present.erase(it) : it + 1;
  }
  s.events.push_back(Event{name, DRV_EVENT_REMOVED});
  s.changed.notify_all();
}

void OBR_API CtlPushEvent(const char* name, u32 type) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Queues the event alone and leaves the present list as it is, so the two can be made to
  // disagree.
  s.events.push_back(Event{name != nullptr ? name : "", type});
  s.changed.notify_all();
}

u32 OBR_API CtlPendingEvents() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<u32>(s.events.size());
}

void OBR_API CtlSetCancelMode(u32 mode) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.cancelMode = mode;
}

void OBR_API CtlReleaseWaiters() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // The flag stays up until CtlRestoreWaits or a reset lowers it.
  s.released = true;
  s.changed.notify_all();
}

void OBR_API CtlRestoreWaits() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.released = false;
}

u32 OBR_API CtlWaiters() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return s.waiters;
}

// Takes the lock itself, so the caller must not hold it; the predicate runs with it held and may
// read the state directly. A condition that is already true returns 1 at once, even with a timeout
// of 0. The deadline is fixed up front, so unrelated wakeups do not extend it.
template <class Pred>
u32 AwaitLocked(State& s, u32 timeoutMs, Pred pred) {
  std::unique_lock<std::mutex> g(s.lock);
  return s.changed.wait_until(g, Clock::now() + std::chrono::milliseconds(timeoutMs), pred) ? 1 : 0;
}

u32 OBR_API CtlAwaitWaiters(u32 count, u32 timeoutMs) {
  State& s = S();
  return AwaitLocked(s, timeoutMs, [&] { return s.waiters >= count; });
}

u32 OBR_API CtlCallCount() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Counts answered calls since the last wipe, so it can exceed the log size once old entries have
  // been dropped.
  return s.sequence;
}

u32 OBR_API CtlSlotCalls(u32 slot) {
  if (!ValidSlot(slot)) return 0;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return s.slotCalls[slot];
}

// The count is a total since the last wipe, not a number of new calls: after 3 answered calls,
// waiting for 3 returns at once. An invalid slot gives 0, the same as a timeout.
u32 OBR_API CtlAwaitSlotCalls(u32 slot, u32 count, u32 timeoutMs) {
  if (!ValidSlot(slot)) return 0;
  State& s = S();
  return AwaitLocked(s, timeoutMs, [&] { return s.slotCalls[slot] >= count; });
}

u32 OBR_API CtlLogSize() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<u32>(s.log.size());
}

u32 OBR_API CtlGetCall(u32 index, ScriptedCall* out) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Here 0 means success and 1 failure. The index is a position in the current log and shifts when
  // the oldest entry is dropped; u4Sequence stays with its call.
  if (out == nullptr || index >= s.log.size()) return 1;
  *out = s.log[index].head;
  return 0;
}

u32 OBR_API CtlGetCallInput(u32 index, u32 which, OBR_BYTE* buf, u32 capacity) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (index >= s.log.size() || which >= s.log[index].inputs.size()) return 0;
  const obr::SecretBytes& in = s.log[index].inputs[which];
  if (buf != nullptr) std::memcpy(buf, in.data(), capacity < in.size() ? capacity : in.size());
  return static_cast<u32>(in.size());
}

void OBR_API CtlClearLog() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  WipeLog(s);
}

u32 OBR_API CtlAwaitSlotEntries(u32 slot, u32 count, u32 timeoutMs) {
  if (!ValidSlot(slot)) return 0;
  State& s = S();
  return AwaitLocked(s, timeoutMs, [&] { return s.slotEntries[slot] >= count; });
}

void OBR_API CtlReleaseHeld() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.holdGeneration;
  s.changed.notify_all();
}

const ScriptedControl kControl = {
    SCRIPTED_CONTROL_VERSION,
    &CtlReset,
    &CtlSetReply,
    &CtlSetResult,
    &CtlQueueReply,
    &CtlOmitSlot,
    &CtlSetTableVersion,
    &CtlSetPresent,
    &CtlPlug,
    &CtlUnplug,
    &CtlPushEvent,
    &CtlPendingEvents,
    &CtlSetCancelMode,
    &CtlReleaseWaiters,
    &CtlRestoreWaits,
    &CtlWaiters,
    &CtlAwaitWaiters,
    &CtlCallCount,
    &CtlSlotCalls,
    &CtlAwaitSlotCalls,
    &CtlLogSize,
    &CtlGetCall,
    &CtlGetCallInput,
    &CtlClearLog,
    &CtlAwaitSlotEntries,
    &CtlReleaseHeld,
};

}  // namespace

State& S() {
  // Freed when this copy of the driver is unloaded, unless a thread is still blocked in slot 1
  // (a waiter that ignored a cancel): its mutex and condition must then outlive the unload.
  struct Owner {
    State* state = new State;
    ~Owner() {
      bool idle;
      {
        // The guard's scope ends before the delete below, because a mutex must not be destroyed
        // while it is locked.
        std::lock_guard<std::mutex> g(state->lock);
        idle = state->waiters == 0;
        if (idle) WipeLog(*state);
      }
      if (idle) delete state;
    }
  };
  static Owner owner;
  return *owner.state;
}

void State::ResetLocked() {
  for (auto& slot : slots) slot = SlotScript{};
  tableVersion = DRV_CONTRACT_VERSION;
  present.clear();
  knownNames.clear();
  events.clear();
  cancelMode = SCRIPTED_CANCEL_HONOUR;
  cancelPending = false;
  released = false;
  keyHandles.clear();
  WipeLog(*this);
  ++holdGeneration;
  changed.notify_all();
}

u32 NewHandle(u32 kind) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // The serial keeps 24 bits, so it repeats after long use. A zero becomes 1, which means a handle
  // is never 0.
  const u32 serial = s.nextHandle++ & 0x00FFFFFFu;
  return ((kind & 0xFu) << DRV_HKIND_SHIFT) | (serial == 0 ? 1 : serial);
}

Call::Call(u32 slot, std::initializer_list<OBR_ENTRY> args) : slot_(slot) {
  State& s = S();
  u32 delay = 0;
  u32 holdFrom = 0;
  {
    std::lock_guard<std::mutex> g(s.lock);
    ++s.slotEntries[slot];
    holdFrom = s.holdGeneration;
    s.changed.notify_all();
    SlotScript& script = s.slots[slot];
    if (!script.queued.empty()) {
      reply_ = std::move(script.queued.front());
      script.queued.pop_front();
    } else {
      reply_ = script.standing;
    }
    delay = reply_.delayMs;
  }
  entry_.head.u4Slot = slot;
  entry_.head.u4ThreadTag =
      static_cast<u32>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  for (OBR_ENTRY a : args) {
    if (entry_.head.u4ArgCount < SCRIPTED_MAX_ARGS) entry_.head.auArgs[entry_.head.u4ArgCount++] = a;
  }
  if (delay != 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  if (reply_.Has(SCRIPTED_FAULT_HOLD)) {
    std::unique_lock<std::mutex> g(s.lock);
    s.changed.wait(g, [&] { return s.holdGeneration != holdFrom; });
  }
}

void Call::Input(const void* p, std::size_t n) {
  if (entry_.inputs.size() >= SCRIPTED_MAX_INPUTS) return;
  const std::size_t i = entry_.inputs.size();
  if (p == nullptr) {
    // A null input still takes a place, so later inputs keep their index. A null second input sets
    // bit 1, value 2, which tells it apart from an empty one.
    entry_.head.u4NullInputs |= 1u << i;
    entry_.inputs.emplace_back();
  } else {
    const auto* b = static_cast<const u8*>(p);
    entry_.inputs.emplace_back(b, b + n);
  }
  entry_.head.au4InputLen[i] = static_cast<u32>(entry_.inputs.back().size());
  entry_.head.u4InputCount = static_cast<u32>(entry_.inputs.size());
}

void Call::InputText(const char* s) { Input(s, s != nullptr ? std::strlen(s) : 0); }

u32 Call::Answer(u32 result) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  entry_.head.u4Result = result;
  entry_.head.u4Sequence = ++s.sequence;
  ++s.slotCalls[slot_];
  if (s.log.size() >= SCRIPTED_LOG_LIMIT) {
    s.log.pop_front();
  }
  s.log.push_back(std::move(entry_));
  s.changed.notify_all();
  return result;
}

}  // namespace scripted

OBR_EXPORT const ScriptedControl* OBR_API ScriptedDriverControl() { return &scripted::kControl; }
