// The monitor against a driver table filled with stand-ins, for the orderings that a real
// driver hits only by chance: a cancel that arrives before the wait begins, a thread that ignores
// the cancel and is restarted, an initial scan that runs while a thread waits for events.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/driver.h"
#include "device/device_api.h"
#include "device/monitor.h"
#include "device/port_table.h"
#include "platform/platform.h"
#include "support/core_mutexes.h"

namespace obr {
namespace {

// kEventAtCancel: the wait holds its events back until a cancel comes, then returns the first
// one (an event that arrives just as the stop is requested).
enum CancelMode { kHonour, kIgnore, kForgetful, kEventAtCancel };

// Conditions are awaited in 5 ms polls for up to 30 seconds: generous for a loaded machine
// running every suite under sanitizers, and met within milliseconds when the code is sound.
constexpr int kAwaitPolls = 6000;

// A driver whose wait polls every millisecond (so a thread ended by force is in a sleep, never
// inside a lock) and whose cancel behaves as the test says.
struct Fake {
  std::mutex m;
  std::vector<std::string> present;
  std::deque<std::pair<std::string, u32>> events;
  std::deque<std::vector<char>> rawNames;  // slot 1 answers copied byte for byte
  std::atomic<int> cancelMode{kHonour};
  std::atomic<bool> cancelPending{false};
  std::atomic<int> inWait{0};
  std::atomic<u64> cancelEpoch{0};
  std::atomic<u64> releaseEpoch{0};
  std::atomic<u32> connectDelayMs{0};
  std::atomic<u32> nextHandle{0x01000001};
};
Fake* g_fake = nullptr;

u32 OBR_API FakeWait(char* name, u32* length, u32* event) {
  Fake& f = *g_fake;
  const u64 release = f.releaseEpoch.load();
  // The forgetful driver takes a while before a cancel can reach this wait.
  if (f.cancelMode.load() == kForgetful) platform::SleepMs(30);
  const u64 cancel = f.cancelEpoch.load();
  f.inWait.fetch_add(1);
  u32 rc = SAR_NOT_EVENTERR;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(f.m);
      // A released wait takes no event, however late it runs: events queued after the release
      // (under this mutex) belong to the waits that began after it.
      if (f.releaseEpoch.load() != release) break;
      if (!f.rawNames.empty()) {
        std::memcpy(name, f.rawNames.front().data(), f.rawNames.front().size());
        *length = static_cast<u32>(f.rawNames.front().size());
        *event = DRV_EVENT_INSERTED;
        f.rawNames.pop_front();
        rc = SAR_OK;
        break;
      }
      const bool held = f.cancelMode.load() == kEventAtCancel && !f.cancelPending.load();
      if (!held && !f.events.empty()) {
        std::strcpy(name, f.events.front().first.c_str());
        *length = static_cast<u32>(f.events.front().first.size() + 1);
        *event = f.events.front().second;
        f.events.pop_front();
        rc = SAR_OK;
        break;
      }
    }
    const int mode = f.cancelMode.load();
    if (mode == kHonour && f.cancelPending.load()) break;
    if (mode == kForgetful && f.cancelEpoch.load() != cancel) break;
    platform::SleepMs(1);
  }
  f.inWait.fetch_sub(1);
  return rc;
}
u32 OBR_API FakeCancel() {
  g_fake->cancelPending.store(true);
  g_fake->cancelEpoch.fetch_add(1);
  return SAR_OK;
}
u32 OBR_API FakeEnum(u32, char* list, u32* size) {
  Fake& f = *g_fake;
  f.cancelPending.store(false);
  std::lock_guard<std::mutex> hold(f.m);
  std::string all;
  for (const std::string& n : f.present) all += n + '\0';
  all += '\0';
  if (all.size() == 1) all += '\0';
  if (list == nullptr) {
    *size = static_cast<u32>(all.size());
    return SAR_OK;
  }
  if (*size < all.size()) return SAR_BUFFER_TOO_SMALL;
  std::memcpy(list, all.data(), all.size());
  *size = static_cast<u32>(all.size());
  return SAR_OK;
}
u32 OBR_API FakeConnect(const char*, u32* handle) {
  if (u32 ms = g_fake->connectDelayMs.load()) platform::SleepMs(ms);
  *handle = g_fake->nextHandle.fetch_add(1);
  return SAR_OK;
}
u32 OBR_API FakeDisconnect(u32) { return SAR_OK; }

class MonitorThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureLibraryMutexes();
    if (HasFatalFailure()) return;
    g_fake = new Fake;
    saved_ = Drv();
    DriverTable& t = Drv();
    t.WaitForDevEvent = &FakeWait;
    t.CancelWaitForDevEvent = &FakeCancel;
    t.EnumDev = &FakeEnum;
    t.ConnectDev = &FakeConnect;
    t.DisConnectDev = &FakeDisconnect;
    ClearAllPortRecords();
    for (ThreadCursor& c : PortTable()[0].cursors) c.threadId.store(0);
    // The event wait's gate is open: these tests run the monitor's steps themselves.
    Ctx().initialised.store(1);
  }
  void TearDown() override {
    g_fake->cancelMode.store(kHonour);
    StopObrEventThread();
    // A thread a stop had to leave behind ends once its wait is released.
    g_fake->releaseEpoch.fetch_add(1);
    for (int i = 0; i < kAwaitPolls && EventThreadMayStillRun(); ++i) platform::SleepMs(5);
    EXPECT_FALSE(EventThreadMayStillRun());
    Ctx().initialised.store(0);
    ClearAllPortRecords();
    Drv() = saved_;
    // A thread that never ended (the check above failed) may still call the stand-in.
    if (!EventThreadMayStillRun()) {
      delete g_fake;
      g_fake = nullptr;
    }
  }
  static bool AwaitPort(const char* name, u32 port) {
    for (int i = 0; i < kAwaitPolls; ++i) {
      u32 got = 0;
      if (ObrGetDevPort(name, &got) == 0 && got == port) {
        u32 h;
        if (GetPortHandle(&h, port) == 0) return true;
      }
      platform::SleepMs(5);
    }
    return false;
  }
  DriverTable saved_{};
};

TEST_F(MonitorThreads, StopReachesAThreadWhoseCancelCameTooEarly) {
  // A cancel that arrives while the thread is between its stop check and the wait's start is
  // lost to this driver; the stop must still end the thread (the request is set before the
  // cancel, and the cancel is given again while the stopper polls).
  g_fake->cancelMode.store(kForgetful);
  ASSERT_EQ(StartObrEventThread(), 0u);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(StopObrEventThread(), 0u);
    EXPECT_FALSE(EventThreadMayStillRun()) << "round " << i << ": the thread was left running";
    ASSERT_EQ(StartObrEventThread(), 0u);
    platform::SleepMs(static_cast<u32>(i % 4) * 10);  // stop at different points of the wait
  }
}

TEST_F(MonitorThreads, ARestartedThreadIsNeitherStoppedNorKeptAliveByTheOldOne) {
  g_fake->cancelMode.store(kIgnore);
  ASSERT_EQ(StartObrEventThread(), 0u);
  ASSERT_EQ(StopObrEventThread(), 0u);  // about 2 seconds: the wait ignores the cancel

  g_fake->cancelMode.store(kHonour);
  ASSERT_EQ(StartObrEventThread(), 0u);
  // Wake every wait: a thread left behind (where it could not be terminated) sees its own stop
  // request and ends; the new thread has none and waits again.
  g_fake->releaseEpoch.fetch_add(1);
  platform::SleepMs(50);
  {
    std::lock_guard<std::mutex> hold(g_fake->m);
    g_fake->present.push_back("Late");
    g_fake->events.emplace_back("Late", DRV_EVENT_INSERTED);
  }
  EXPECT_TRUE(AwaitPort("Late", 1)) << "the new thread handles events";
  EXPECT_TRUE(EventThreadMayStillRun());
  ASSERT_EQ(StopObrEventThread(), 0u);
  for (int i = 0; i < kAwaitPolls && EventThreadMayStillRun(); ++i) platform::SleepMs(5);
  EXPECT_FALSE(EventThreadMayStillRun()) << "no thread is left once both have ended";
}

// The driver's wait returns an event after the stop request (on POSIX also the case of a thread
// a stop left behind, whose wait returns whenever the event comes). The thread may not handle it
// (its stopper could hold the library mutex), and dropping it would lose the device for good:
// the next owner of the port table applies it, as news.
TEST_F(MonitorThreads, EventAfterAStopRequestReachesTheNextOwnerOfThePortTable) {
  struct Case {
    bool byScan;
    const char* why;
  } cases[] = {
      {true, "the next initialisation's scan applies it after its devices"},
      {false, "the next event thread applies it before its first wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ClearAllPortRecords();
    g_fake->cancelMode.store(kEventAtCancel);
    ASSERT_EQ(StartObrEventThread(), 0u);
    {
      // Not in the present list: the scan below does not find it.
      std::lock_guard<std::mutex> hold(g_fake->m);
      g_fake->events.emplace_back("Late", DRV_EVENT_INSERTED);
    }
    ASSERT_EQ(StopObrEventThread(), 0u);
    ASSERT_FALSE(EventThreadMayStillRun());
    {
      std::lock_guard<std::mutex> hold(g_fake->m);
      ASSERT_TRUE(g_fake->events.empty()) << "the wait did not return the event";
    }
    g_fake->cancelMode.store(kHonour);
    if (c.byScan) {
      ASSERT_EQ(LockObrLib(), 0u);
      ClearAllPortRecords();
      EXPECT_EQ(ScanPresentDevices(), 0u);
      UnlockObrLib();
    } else {
      ASSERT_EQ(StartObrEventThread(), 0u);
    }
    EXPECT_TRUE(AwaitPort("Late", 1)) << "the device got no port";
    u32 port = 0, event = 0;
    EXPECT_EQ(ObrWaitForDevEvent(&port, &event, OBR_WAIT_POLL), 0u);
    EXPECT_EQ(port, 1u);
    EXPECT_EQ(event, kEventInserted);
    ASSERT_EQ(StopObrEventThread(), 0u);
  }
}

TEST_F(MonitorThreads, InitialScanWakesNoWaitingThread) {
  std::atomic<u32> port{0}, event{0}, rc{0xFFFFFFFF};
  std::thread waiter([&] {
    u32 p = 0, e = 0;
    rc.store(ObrWaitForDevEvent(&p, &e, OBR_WAIT_BLOCK));
    port.store(p);
    event.store(e);
  });
  platform::SleepMs(100);  // the waiter is asleep in its rescan loop
  {
    std::lock_guard<std::mutex> hold(g_fake->m);
    g_fake->present = {"A", "B", "C"};
  }
  // Each connect takes longer than the waiter's rescan period, so a waiter that could see an
  // insertion of the scan before the scan marked it would report it.
  g_fake->connectDelayMs.store(120);
  ASSERT_EQ(LockObrLib(), 0u);
  ClearAllPortRecords();
  ASSERT_EQ(ScanPresentDevices(), 0u);
  UnlockObrLib();
  g_fake->connectDelayMs.store(0);
  EXPECT_EQ(rc.load(), 0xFFFFFFFFu) << "the waiter returned for an insertion of the scan";
  ASSERT_EQ(MonitorInsertToken("D"), 0u);
  waiter.join();
  EXPECT_EQ(rc.load(), 0u);
  EXPECT_EQ(port.load(), 4u);
  EXPECT_EQ(event.load(), kEventInserted);
}

TEST_F(MonitorThreads, EventWithoutATerminatedNameIsIgnored) {
  ASSERT_EQ(StartObrEventThread(), 0u);
  {
    std::lock_guard<std::mutex> hold(g_fake->m);
    g_fake->rawNames.emplace_back(std::vector<char>(DRV_DEV_NAME_BUF, 'Q'));
    g_fake->present.push_back("Next");
    g_fake->events.emplace_back("Next", DRV_EVENT_INSERTED);
  }
  EXPECT_TRUE(AwaitPort("Next", 1)) << "the unterminated name took no port";
}

}  // namespace
}  // namespace obr
