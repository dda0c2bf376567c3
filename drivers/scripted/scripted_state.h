// The scripted driver's inner state: programmed replies, devices and events, the call log.
// Shared by the slot functions (scripted_slots.cpp) and the control interface
// (scripted_state.cpp). One instance per loaded copy of the driver file.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "base/secret.h"
#include "obrion/obr_driver.h"
#include "scripted_control.h"

namespace scripted {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using Bytes = std::vector<u8>;

// A reply with its data owned.
struct Reply {
  u32 result = SAR_OK;
  Bytes data;
  std::vector<u32> words;
  u32 faults = 0;
  u32 reportedLen = 0;
  u32 delayMs = 0;
  bool scripted = false;  // false: the slot's built-in behaviour

  bool Has(u32 fault) const { return (faults & fault) != 0; }
  // The word at `i`, or `fallback` when the reply gives none there.
  u32 Word(std::size_t i, u32 fallback) const { return i < words.size() ? words[i] : fallback; }
};

struct LoggedCall {
  ScriptedCall head{};
  std::vector<obr::SecretBytes> inputs;  // what the library passed in: PINs and keys too
};

struct Event {
  std::string name;
  u32 type;
};

struct SlotScript {
  Reply standing;
  std::deque<Reply> queued;
  bool omitted = false;
};

struct State {
  std::mutex lock;
  std::condition_variable changed;  // events, cancels, releases, waiters, calls
  SlotScript slots[SCRIPTED_SLOTS];
  u32 tableVersion = DRV_CONTRACT_VERSION;

  std::vector<std::string> present;
  std::vector<std::string> knownNames;  // index + 1 is the device handle's serial part
  std::deque<Event> events;
  u32 cancelMode = SCRIPTED_CANCEL_HONOUR;
  bool cancelPending = false;
  bool released = false;
  u32 waiters = 0;

  std::deque<LoggedCall> log;
  u32 sequence = 0;
  u32 slotCalls[SCRIPTED_SLOTS] = {};
  u32 slotEntries[SCRIPTED_SLOTS] = {};
  u32 holdGeneration = 0;  // moved by ReleaseHeld and Reset: the held calls answer
  u32 nextHandle = 1;
  // Asymmetric key handles given by slot 95, for slot 96: handle, container, sign, private.
  struct KeyInfo {
    u32 handle, container, sign, priv;
  };
  std::vector<KeyInfo> keyHandles;

  void ResetLocked();
};

// The one state of this copy of the driver.
State& S();

// One call of a slot from entry to answer: takes the reply it is to follow, gathers the
// arguments and inputs for the log, and logs when it answers.
class Call {
 public:
  Call(u32 slot, std::initializer_list<OBR_ENTRY> args);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const Reply& reply() const { return reply_; }
  void Input(const void* p, std::size_t n);
  void InputText(const char* s);  // without its NUL
  // Logs the call and returns its result.
  u32 Answer(u32 result);

 private:
  u32 slot_;
  Reply reply_;
  LoggedCall entry_;
};

// The slot number of a DriverTable field: its place in the table, one pointer per slot. The
// table's layout is the one list of slot numbers.
#define SCRIPTED_SLOT(field) \
  static_cast<::scripted::u32>(offsetof(DriverTable, field) / sizeof(void*))

// The event slots (scripted_events.cpp); the others live in scripted_slots.cpp.
u32 OBR_API WaitForDevEvent(char* szDevName, u32* pu4DevNameLen, u32* pu4Event);
u32 OBR_API CancelWaitForDevEvent();

// Stores a 32-bit output when the pointer is set.
inline void Put(u32* p, u32 v) {
  if (p != nullptr) *p = v;
}

// A fresh handle of a kind (DRV_HKIND_*).
u32 NewHandle(u32 kind);

template <class T>
OBR_ENTRY Arg(T* p) {
  return reinterpret_cast<OBR_ENTRY>(p);
}
inline OBR_ENTRY Arg(u32 v) { return v; }

}  // namespace scripted
