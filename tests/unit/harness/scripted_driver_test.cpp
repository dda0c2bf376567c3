// The scripted driver itself, driven through its table the way the library drives it. Each test
// loads its own copy of the driver file, so every test starts from the built-in behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "support/fresh_library.h"
#include "platform/platform.h"
#include "support/scripted_driver.h"
#include "support/temp_dir.h"

namespace obr::test {
namespace {

// Runs the scripted driver without the library in between: a private copy of the driver file is
// loaded from a temporary directory, and its two exports are looked up. One export gives the
// control side, through which a test sets replies, devices and events and reads the call log; the
// other fills the function table that the test then calls. Tests check driver.Ok() first, since a
// failed setup leaves the object alive but without a usable driver. The thread tests pass a Waiter
// to a second thread that blocks inside the driver.
class ScriptedCopy {
 public:
  ScriptedCopy() : dir_("scripted") {
    path_ = dir_.File(u"CopyZel_Drv_API" + Utf16(OBR_TEST_LIB_SUFFIX));
    // Failures are recorded with ADD_FAILURE because the fatal ASSERT macros cannot be used in a
    // constructor. After an early return module_ and get_ are null or unset, and the destructor
    // and Table() allow for that.
    if (!CopyFileTo(ScriptedDriverPath(), path_)) {
      ADD_FAILURE() << "no scripted driver at " << Utf8(ScriptedDriverPath());
      return;
    }
    module_ = platform::LoadModule(path_.c_str());
    if (module_ == nullptr) {
      ADD_FAILURE() << "cannot load " << Utf8(path_);
      return;
    }
    auto control = reinterpret_cast<PFN_ScriptedDriverControl>(
        platform::FindSymbol(module_, SCRIPTED_EXPORT_CONTROL));
    get_ = reinterpret_cast<DrvGetFunctionListFn>(
        platform::FindSymbol(module_, DRV_EXPORT_GET_FUNCTION_LIST));
    if (control != nullptr) driver = ScriptedDriver(control());
  }
  ~ScriptedCopy() {
    // Threads blocked in the driver are released before the module is unloaded, as they would
    // otherwise be waiting in code that is no longer mapped. dir_ is destroyed after this body, so
    // the file is unloaded before its directory object goes.
    if (driver.Ok()) driver.ReleaseWaiters();
    if (module_ != nullptr) platform::FreeModule(module_);
  }
  // Fills a table as the library does: Version 1 on entry.
  DriverTable Table() {
    // Zeroing the table makes a slot the driver does not write read as null.
    DriverTable t{};
    t.Version = 1;
    if (get_ != nullptr) {
      EXPECT_EQ(get_(&t), SAR_OK);
    }
    return t;
  }

  ScriptedDriver driver;

 private:
  TempDir dir_;
  std::u16string path_;
  platform::ModuleHandle module_ = nullptr;
  DrvGetFunctionListFn get_ = nullptr;
};

TEST(HarnessScriptedDriver, FillsEveryContractSlotUnlessOmitted) {
  ScriptedCopy d;
  ASSERT_TRUE(d.driver.Ok());
  // Omissions are set before Table() because the driver fills the table during that call. Slot 111
  // is LibControl and slot 2 is CancelWaitForDevEvent.
  d.driver.Omit(111);
  d.driver.Omit(2);
  DriverTable t = d.Table();
  EXPECT_EQ(t.Version, DRV_CONTRACT_VERSION);
  EXPECT_EQ(t.LibControl, nullptr) << "omitted";
  EXPECT_EQ(t.CancelWaitForDevEvent, nullptr) << "omitted";
  // Reading the table as an array of pointers makes the index equal to the slot number, with
  // functions at 1 to 113. This depends on the table's layout, so a field added or moved there
  // shifts the numbers.
  auto* slots = reinterpret_cast<void**>(&t);
  const int reserved[] = {39, 40, 41, 42, 43, 44, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
                          58, 59, 60, 62, 68, 69, 76, 77, 78, 79, 81, 82, 84, 85, 86, 91, 99,
                          100, 101, 102, 112, 113};
  for (int i = 1; i < 114; ++i) {
    if (i == 2 || i == 111) continue;
    const bool isReserved = std::find(std::begin(reserved), std::end(reserved), i) != std::end(reserved);
    // The comparison works both ways: a reserved slot that is filled fails just as a contract slot
    // that is null does.
    EXPECT_EQ(slots[i] == nullptr, isReserved) << "slot " << i;
  }
  const auto calls = d.driver.Calls(SCRIPTED_SLOT_GET_FUNCTION_LIST);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].inputs.size(), 1u);
  EXPECT_EQ(calls[0].inputs[0][0], 1u) << "the Version word seen on entry";
}

TEST(HarnessScriptedDriver, NameListsAndTheirFaults) {
  struct Case {
    std::initializer_list<std::string_view> present;
    u32 faults;
    u32 reported;
    // Built with an explicit length, because the names are separated by NULs and a plain C string
    // would stop at the first. "A" and "BB" take 2 + 3 bytes with their NULs, and one more NUL
    // ends the list, which makes 6.
    std::string expected;  // the bytes answered
    u32 expectedSize;      // the size answered to a null buffer
    const char* why;
  } cases[] = {
      {{}, 0, 0, std::string("\0\0", 2), 2, "no device: two NULs, the empty-list mark"},
      {{"A", "BB"}, 0, 0, std::string("A\0BB\0\0", 6), 6, "two names in order"},
      {{"A"}, SCRIPTED_FAULT_NO_FINAL_NUL, 0, std::string("A\0", 2), 2, "list without its end"},
      {{"A"}, SCRIPTED_FAULT_LENGTH, 9999, std::string("A\0\0", 3), 9999,
       "a size far beyond the buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedCopy d;
    ASSERT_TRUE(d.driver.Ok());
    DriverTable t = d.Table();
    d.driver.Present(c.present);
    // Set installs a standing reply, so the fault applies to the size query and to the read that
    // follows.
    if (c.faults != 0) d.driver.Set(3, Reply().WithFaults(c.faults, c.reported));
    u32 size = 0;
    ASSERT_EQ(t.EnumDev(1, nullptr, &size), SAR_OK);
    EXPECT_EQ(size, c.expectedSize);
    char buf[64];
    // The filler makes a write past the expected bytes visible: the byte right after the list must
    // still be '#'.
    std::memset(buf, '#', sizeof buf);
    // The size query has overwritten size. In the 9999 case it would now claim far more room than
    // the 64 bytes of buf.
    size = sizeof buf;
    ASSERT_EQ(t.EnumDev(1, buf, &size), SAR_OK);
    EXPECT_EQ(std::string(buf, c.expected.size()), c.expected);
    EXPECT_EQ(buf[c.expected.size()], '#') << "nothing written after the list";
    if (c.faults == 0) {
      // One byte short: for the 6-byte list the call gets 5 and must answer 6. Faulted lists are
      // left out, since their reported size or ending is deliberately wrong.
      size = static_cast<u32>(c.expected.size()) - 1;
      EXPECT_EQ(t.EnumDev(1, buf, &size), SAR_BUFFER_TOO_SMALL);
      EXPECT_EQ(size, c.expected.size());
    }
  }
}

TEST(HarnessScriptedDriver, RepliesLogAndInputs) {
  ScriptedCopy d;
  ASSERT_TRUE(d.driver.Ok());
  DriverTable t = d.Table();
  // A queued reply is used once, before the standing one; words are stored on failure.
  d.driver.Set(16, Reply::Words({3}, SAR_PIN_INCORRECT));
  d.driver.Queue(16, Reply::Code(SAR_OK));
  // 77 is neither of the expected counts, so the 10 and the 3 below must have been written by the
  // driver. The first call uses up the queued success although Set ran earlier; the second falls
  // back to the standing reply.
  u32 retries = 77;
  EXPECT_EQ(t.VerifyPIN(0x07000001, DRV_PIN_USER, "123456", &retries), SAR_OK);
  EXPECT_EQ(retries, 10u) << "built-in tries left";
  EXPECT_EQ(t.VerifyPIN(0x07000001, DRV_PIN_USER, "000000", &retries), SAR_PIN_INCORRECT);
  EXPECT_EQ(retries, 3u);

  const u8 cryptogram[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(t.DevAuth(0x01000101, cryptogram, 16), SAR_OK);

  // Inputs and arguments are numbered separately: Text(0) is the first logged input buffer, here
  // the PIN, while Arg(1) is the second parameter, the PIN type.
  const auto verify = d.driver.Calls(16);
  ASSERT_EQ(verify.size(), 2u);
  EXPECT_EQ(verify[0].Text(0), "123456");
  EXPECT_EQ(verify[1].Text(0), "000000");
  EXPECT_EQ(verify[1].result, SAR_PIN_INCORRECT);
  EXPECT_EQ(verify[1].Arg(1), DRV_PIN_USER);
  const auto auth = d.driver.Calls(13);
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_EQ(auth[0].Arg(0), 0x01000101u);
  EXPECT_EQ(auth[0].inputs[0], std::vector<u8>(cryptogram, cryptogram + 16));
  // Sequence numbers run across slots, which lets a test compare the order of calls to different
  // functions.
  EXPECT_LT(verify[1].sequence, auth[0].sequence);
  EXPECT_EQ(d.driver.Count(16), 2u);

  // Handles: of the right kind and distinct unless scripted.
  u32 h1 = 0, h2 = 0, h3 = 0;
  EXPECT_EQ(t.OpenApplication(0x01000101, "APP", &h1), SAR_OK);
  EXPECT_EQ(t.OpenApplication(0x01000101, "APP", &h2), SAR_OK);
  EXPECT_EQ(DRV_HANDLE_KIND(h1), DRV_HKIND_APP);
  EXPECT_NE(h1, h2);
  // The queued word replaces the generated handle for one call and is answered unchanged.
  d.driver.Queue(22, Reply::Words({0x07ABCDEF}));
  EXPECT_EQ(t.OpenApplication(0x01000101, "APP", &h3), SAR_OK);
  EXPECT_EQ(h3, 0x07ABCDEFu);

  // Records: the built-in one, or the test's.
  DrvDevInfo info{};
  EXPECT_EQ(t.GetDevInfo(0x01000101, &info), SAR_OK);
  EXPECT_EQ(info.m_Version.m_u1Major, 1);
  DrvDevInfo mine{};
  std::strcpy(mine.m_szLabel, "Mine");
  d.driver.Set(8, Reply::Record(mine));
  EXPECT_EQ(t.GetDevInfo(0x01000101, &info), SAR_OK);
  EXPECT_STREQ(info.m_szLabel, "Mine");

  d.driver.ClearLog();
  EXPECT_EQ(d.driver.Count(16), 0u);
  EXPECT_TRUE(d.driver.AllCalls().empty());
}

TEST(HarnessScriptedDriver, ConnectFollowsPresence) {
  ScriptedCopy d;
  ASSERT_TRUE(d.driver.Ok());
  DriverTable t = d.Table();
  d.driver.Present({"USBKey-A"});
  u32 a = 0, again = 0, b = 0;
  EXPECT_EQ(t.ConnectDev("USBKey-A", &a), SAR_OK);
  EXPECT_EQ(t.ConnectDev("USBKey-A", &again), SAR_OK);
  EXPECT_EQ(a, again) << "one handle per device";
  EXPECT_EQ(DRV_HANDLE_KIND(a), DRV_HKIND_DEVICE);
  EXPECT_EQ(t.ConnectDev("USBKey-B", &b), SAR_INVALIDPARAMERR) << "not present";
  // Plug makes the device present as well as queueing an insertion event, so the connect refused
  // just before now succeeds.
  d.driver.Plug("USBKey-B");
  EXPECT_EQ(t.ConnectDev("USBKey-B", &b), SAR_OK);
  EXPECT_NE(a, b);
}

// Carries one blocking wait between threads. Just result is atomic; name, len and event are plain
// fields, so the test reads them after WaitThread has confirmed that the thread ended. The Waiter
// and its table must outlive the thread.
struct Waiter {
  explicit Waiter(DriverTable* t) : table(t) {}
  DriverTable* table;
  char name[260] = {};
  u32 len = 260;
  u32 event = 0;
  // The starting value marks a wait that has not returned yet.
  std::atomic<u32> result{0xFFFFFFFF};
};

u32 WaitOnce(void* p) {
  auto* w = static_cast<Waiter*>(p);
  w->result = w->table->WaitForDevEvent(w->name, &w->len, &w->event);
  return 0;
}

TEST(HarnessScriptedDriverThreads, EventWaitAndCancel) {
  ScriptedCopy d;
  ASSERT_TRUE(d.driver.Ok());
  DriverTable t = d.Table();

  // Queued events come in order; a name too long for the buffer stays queued.
  d.driver.Plug("USBKey-A");
  d.driver.Unplug("USBKey-A");
  char name[260];
  // len is the capacity going in and the length with the NUL coming out. "USBKey-A" needs 8 + 1 =
  // 9, so 4 is refused, and the same event must come back from the next call.
  u32 len = 4, event = 0;
  EXPECT_EQ(t.WaitForDevEvent(name, &len, &event), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 9u) << "needed length with the NUL";
  len = 260;
  EXPECT_EQ(t.WaitForDevEvent(name, &len, &event), SAR_OK);
  EXPECT_STREQ(name, "USBKey-A");
  EXPECT_EQ(len, 9u);
  EXPECT_EQ(event, DRV_EVENT_INSERTED);
  len = 260;
  EXPECT_EQ(t.WaitForDevEvent(name, &len, &event), SAR_OK);
  EXPECT_EQ(event, DRV_EVENT_REMOVED);

  struct Case {
    bool ignoreCancel;
    const char* why;
  } cases[] = {
      {false, "a cancel ends the blocked wait and stays in force until slot 3"},
      {true, "a driver that ignores the cancel keeps waiting until released"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    d.driver.IgnoreCancel(c.ignoreCancel);
    Waiter w(&t);
    platform::ThreadHandle th = nullptr;
    ASSERT_EQ(platform::StartThread(&th, &WaitOnce, &w), 0u);
    // Waits until the thread is really blocked in the driver; otherwise the cancel could arrive
    // first and the test would not show a blocked wait being ended.
    ASSERT_TRUE(d.driver.AwaitWaiters(1));
    EXPECT_EQ(t.CancelWaitForDevEvent(), SAR_OK);
    if (c.ignoreCancel) {
      // WaitThread returns false when the 100 ms run out, which here is the wanted result.
      EXPECT_FALSE(platform::WaitThread(th, 100)) << "still blocked after the cancel";
      EXPECT_EQ(d.driver.Waiters(), 1u);
      d.driver.ReleaseWaiters();
    }
    ASSERT_TRUE(platform::WaitThread(th, 10000));
    platform::CloseThread(th);
    // A cancelled wait and a released one end with the same code, so one check serves both cases.
    EXPECT_EQ(w.result.load(), SAR_NOT_EVENTERR);
    if (!c.ignoreCancel) {
      len = 260;
      EXPECT_EQ(t.WaitForDevEvent(name, &len, &event), SAR_NOT_EVENTERR) << "still cancelled";
      u32 size = 0;
      // EnumDev is slot 3 and is called for its effect on the cancel. The event is pushed before
      // the last wait, so that wait finds it queued and does not block this thread.
      EXPECT_EQ(t.EnumDev(1, nullptr, &size), SAR_OK);
      d.driver.PushEvent("USBKey-C", DRV_EVENT_INSERTED);
      len = 260;
      EXPECT_EQ(t.WaitForDevEvent(name, &len, &event), SAR_OK) << "slot 3 lifted the cancel";
      EXPECT_STREQ(name, "USBKey-C");
    }
    // Both cases share one driver copy, so its scripted state is cleared before the next case
    // starts.
    d.driver.Reset();
  }
}

TEST(HarnessScriptedDriverThreads, AnEventWakesABlockedWait) {
  ScriptedCopy d;
  ASSERT_TRUE(d.driver.Ok());
  DriverTable t = d.Table();
  Waiter w(&t);
  platform::ThreadHandle th = nullptr;
  ASSERT_EQ(platform::StartThread(&th, &WaitOnce, &w), 0u);
  // Without this the event could be queued before the wait begins, and the test would pass without
  // waking anything.
  ASSERT_TRUE(d.driver.AwaitWaiters(1));
  d.driver.Plug("USBKey-Late");
  ASSERT_TRUE(platform::WaitThread(th, 10000));
  platform::CloseThread(th);
  EXPECT_EQ(w.result.load(), SAR_OK);
  EXPECT_STREQ(w.name, "USBKey-Late");
  EXPECT_EQ(w.event, DRV_EVENT_INSERTED);
  EXPECT_EQ(d.driver.Waiters(), 0u);
}

}  // namespace
}  // namespace obr::test
