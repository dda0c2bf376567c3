#include "scripted_driver.h"

namespace obr::test {
namespace {

// The record points into r.data instead of copying it, so r must stay alive and unchanged while
// the record is in use. Words beyond SCRIPTED_MAX_WORDS are dropped, and the count is clamped to
// match.
ScriptedReply ToC(const Reply& r) {
  ScriptedReply c{};
  c.u4Result = r.result;
  c.pu1Data = r.data.empty() ? nullptr : r.data.data();
  c.u4DataLen = static_cast<u32>(r.data.size());
  for (std::size_t i = 0; i < r.words.size() && i < SCRIPTED_MAX_WORDS; ++i) c.au4Words[i] = r.words[i];
  c.u4WordCount = static_cast<u32>(r.words.size() < SCRIPTED_MAX_WORDS ? r.words.size()
                                                                       : SCRIPTED_MAX_WORDS);
  c.u4Faults = r.faults;
  c.u4ReportedLen = r.reportedLen;
  c.u4DelayMs = r.delayMs;
  return c;
}

std::vector<u8> MultiString(std::initializer_list<std::string_view> names) {
  std::vector<u8> out;
  for (std::string_view n : names) {
    out.insert(out.end(), n.begin(), n.end());
    out.push_back(0);
  }
  // With no names there is no name's NUL, so one is added here: an empty list gives two zero
  // bytes, while "a", "b" gives a 0 b 0 0.
  if (names.size() == 0) out.push_back(0);
  out.push_back(0);
  return out;
}

void OBR_API NoReset() {}
void OBR_API NoSlotReply(u32, const ScriptedReply*) {}
void OBR_API NoSlotWord(u32, u32) {}
void OBR_API NoWord(u32) {}
void OBR_API NoText(const char*) {}
void OBR_API NoEvent(const char*, u32) {}
u32 OBR_API Zero() { return 0; }
u32 OBR_API ZeroOf(u32) { return 0; }
u32 OBR_API ZeroOf2(u32, u32) { return 0; }
u32 OBR_API ZeroOf3(u32, u32, u32) { return 0; }
// Unlike the zero stubs this one answers 1, which Collect takes as the end of the log; the record
// it was given stays unfilled.
u32 OBR_API NoCall(u32, ScriptedCall*) { return 1; }
u32 OBR_API NoInput(u32, u32, OBR_BYTE*, u32) { return 0; }

const ScriptedControl kAbsent = {
    0,       &NoReset, &NoSlotReply, &NoSlotWord, &NoSlotReply, &NoSlotWord, &NoWord,
    &NoText, &NoText,  &NoText,      &NoEvent,    &Zero,       &NoWord,     &NoReset,
    &NoReset, &Zero,   &ZeroOf2,     &Zero,       &ZeroOf,     &ZeroOf3,    &Zero,
    &NoCall, &NoInput, &NoReset,  &ZeroOf3,   &NoReset,
};

}  // namespace

// c_ is non-null either way, so ok_ is what tells the stub table from a real one; Control() needs
// it to answer null.
ScriptedDriver::ScriptedDriver(const ScriptedControl* control)
    : c_(control != nullptr ? control : &kAbsent), ok_(control != nullptr) {}

Reply Reply::Words(std::initializer_list<u32> words, u32 result) {
  Reply r;
  r.result = result;
  r.words = words;
  return r;
}

Reply Reply::Data(std::vector<u8> bytes, u32 result) {
  Reply r;
  r.result = result;
  r.data = std::move(bytes);
  return r;
}

Reply Reply::Text(std::string_view text) {
  return Data(std::vector<u8>(text.begin(), text.end()));
}

Reply Reply::NameList(std::initializer_list<std::string_view> names) {
  return Data(MultiString(names));
}

void ScriptedDriver::Set(u32 slot, const Reply& r) {
  const ScriptedReply c = ToC(r);
  c_->SetReply(slot, &c);
}

void ScriptedDriver::Queue(u32 slot, const Reply& r) {
  const ScriptedReply c = ToC(r);
  c_->QueueReply(slot, &c);
}

void ScriptedDriver::Present(std::initializer_list<std::string_view> names) {
  const std::vector<u8> list = MultiString(names);
  c_->SetPresent(reinterpret_cast<const char*>(list.data()));
}

std::vector<DriverCall> ScriptedDriver::Calls(u32 slot) const { return Collect(false, slot); }

std::vector<DriverCall> ScriptedDriver::AllCalls() const { return Collect(true, 0); }

std::vector<DriverCall> ScriptedDriver::Collect(bool all, u32 slot) const {
  std::vector<DriverCall> out;
  // Read once, so calls logged during the walk are left out.
  const u32 size = c_->LogSize();
  for (u32 i = 0; i < size; ++i) {
    ScriptedCall head{};
    if (c_->GetCall(i, &head) != 0) break;
    if (!all && head.u4Slot != slot) continue;
    DriverCall call;
    call.slot = head.u4Slot;
    call.sequence = head.u4Sequence;
    call.thread = head.u4ThreadTag;
    call.result = head.u4Result;
    call.args.assign(head.auArgs, head.auArgs + head.u4ArgCount);
    for (u32 k = 0; k < head.u4InputCount && k < SCRIPTED_MAX_INPUTS; ++k) {
      std::vector<u8> bytes(head.au4InputLen[k]);
      // The call is addressed by its place i in the log, not by its sequence number; the buffer
      // already has the logged length.
      c_->GetCallInput(i, k, bytes.data(), static_cast<u32>(bytes.size()));
      call.inputs.push_back(std::move(bytes));
      // Bit k marks input k as a null pointer, which an empty byte vector alone could not show: a
      // mask of 2 means that only input 1 was null.
      call.nullInput.push_back((head.u4NullInputs & (1u << k)) != 0);
    }
    out.push_back(std::move(call));
  }
  return out;
}

}  // namespace obr::test
