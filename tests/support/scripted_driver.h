// C++ handle on the scripted test driver's control interface (scripted/scripted_control.h):
// replies built from vectors and strings, the call log as values.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"
#include "obrion/obr_driver.h"
#include "scripted/scripted_control.h"

namespace obr::test {

// What one call of a slot answers (ScriptedReply with owned data).
struct Reply {
  u32 result = SAR_OK;
  std::vector<u8> data;
  std::vector<u32> words;
  u32 faults = 0;
  u32 reportedLen = 0;
  u32 delayMs = 0;

  static Reply Code(u32 result) {
    Reply r;
    r.result = result;
    return r;
  }
  static Reply Words(std::initializer_list<u32> words, u32 result = SAR_OK);
  static Reply Data(std::vector<u8> bytes, u32 result = SAR_OK);
  static Reply Text(std::string_view text);  // the bytes of the text, no NUL
  // A multi-string: every name with its NUL, then one more NUL.
  static Reply NameList(std::initializer_list<std::string_view> names);
  template <class R>
  static Reply Record(const R& r) {
    const auto* p = reinterpret_cast<const u8*>(&r);
    return Data(std::vector<u8>(p, p + sizeof r));
  }
  Reply& WithFaults(u32 f, u32 reported = 0) {
    faults = f;
    reportedLen = reported;
    return *this;
  }
  Reply& WithDelay(u32 ms) {
    delayMs = ms;
    return *this;
  }
  // The call waits in the driver until ScriptedDriver::ReleaseHeld.
  Reply& Held() {
    faults |= SCRIPTED_FAULT_HOLD;
    return *this;
  }
};

struct DriverCall {
  u32 slot = 0;
  u32 sequence = 0;
  u32 thread = 0;
  u32 result = 0;
  std::vector<OBR_ENTRY> args;
  std::vector<std::vector<u8>> inputs;
  std::vector<bool> nullInput;

  u32 Arg(std::size_t i) const { return i < args.size() ? static_cast<u32>(args[i]) : 0; }
  std::string Text(std::size_t i) const {
    return i < inputs.size() ? std::string(inputs[i].begin(), inputs[i].end()) : std::string();
  }
};

class ScriptedDriver {
 public:
  // Without a control interface every call does nothing and answers 0, so a test that lacks
  // the driver fails on its expectations instead of crashing.
  ScriptedDriver() : ScriptedDriver(nullptr) {}
  explicit ScriptedDriver(const ScriptedControl* control);
  bool Ok() const { return ok_; }
  const ScriptedControl* Control() const { return ok_ ? c_ : nullptr; }

  void Reset() { c_->Reset(); }
  void Answer(u32 slot, u32 result) { c_->SetResult(slot, result); }
  void Set(u32 slot, const Reply& r);
  void Queue(u32 slot, const Reply& r);
  void BuiltIn(u32 slot) { c_->SetReply(slot, nullptr); }
  void Omit(u32 slot, bool omit = true) { c_->OmitSlot(slot, omit ? 1 : 0); }

  void Present(std::initializer_list<std::string_view> names);
  void Plug(const std::string& name) { c_->Plug(name.c_str()); }
  void Unplug(const std::string& name) { c_->Unplug(name.c_str()); }
  void PushEvent(const std::string& name, u32 event) { c_->PushEvent(name.c_str(), event); }
  void IgnoreCancel(bool ignore = true) {
    c_->SetCancelMode(ignore ? SCRIPTED_CANCEL_IGNORE : SCRIPTED_CANCEL_HONOUR);
  }
  void ReleaseWaiters() { c_->ReleaseWaiters(); }
  u32 Waiters() const { return c_->Waiters(); }
  bool AwaitWaiters(u32 count, u32 timeoutMs = 10000) const {
    return c_->AwaitWaiters(count, timeoutMs) != 0;
  }

  u32 Count(u32 slot) const { return c_->SlotCalls(slot); }
  u32 TotalCalls() const { return c_->CallCount(); }
  bool AwaitCalls(u32 slot, u32 count, u32 timeoutMs = 10000) const {
    return c_->AwaitSlotCalls(slot, count, timeoutMs) != 0;
  }
  // Calls that have begun (answered or not), counted since the last ClearLog.
  bool AwaitEntries(u32 slot, u32 count, u32 timeoutMs = 10000) const {
    return c_->AwaitSlotEntries(slot, count, timeoutMs) != 0;
  }
  void ReleaseHeld() { c_->ReleaseHeld(); }
  // The logged calls of one slot (or of every slot), oldest first.
  std::vector<DriverCall> Calls(u32 slot) const;
  std::vector<DriverCall> AllCalls() const;
  void ClearLog() { c_->ClearLog(); }

 private:
  std::vector<DriverCall> Collect(bool all, u32 slot) const;
  const ScriptedControl* c_;
  bool ok_;
};

}  // namespace obr::test
