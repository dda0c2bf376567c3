// Insert and remove events on eight ports while host threads call device operations and wait
// for events, all at once. The library's code is linked in here (rather than loaded as a copy)
// so the test can also count the cache memory left once the last device has gone. It runs the
// real initialisation gate with the scripted driver filling the driver table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/driver.h"
#include "core/init_gate.h"
#include "device/monitor.h"
#include "device/port_table.h"
#include "obrion/obrion.h"
#include "platform/platform.h"
#include "support/core_mutexes.h"
#include "support/fresh_library.h"

namespace obr {
namespace {

constexpr int kEvents = 10000;
constexpr int kPorts = 8;
constexpr int kOperationThreads = 16;
constexpr int kWaitThreads = 4;

platform::ModuleHandle g_driver = nullptr;

u32 NoSettings() { return 0; }
u32 LoadScripted() {
  if (g_driver == nullptr) g_driver = platform::LoadModule(test::ScriptedDriverPath().c_str());
  if (g_driver == nullptr) return RC_NOT_FOUND;
  auto fill = reinterpret_cast<DrvGetFunctionListFn>(
      platform::FindSymbol(g_driver, DRV_EXPORT_GET_FUNCTION_LIST));
  if (fill == nullptr) return RC_NO_MEMORY;
  DriverTable fresh{};
  fresh.Version = 1;
  fill(&fresh);
  Drv() = fresh;
  return 0;
}
const GateSteps kSteps{NoSettings, LoadScripted, ScanPresentDevices, StartObrEventThread,
                       StopObrEventThread};

std::string Key(int i) { return "Stress-" + std::to_string(i); }

// Device operations on any port, for whatever state it is in. Every answer must be one a caller
// can meet while devices come and go.
bool Acceptable(u32 rc) {
  return rc == 0 || rc == RC_BAD_PORT || rc == RC_BUFFER_TOO_SMALL || rc == RC_PLAIN_NOT_OFFERED;
}

TEST(DeviceStress, EventsOperationsAndWaitsAtOnce) {
  test::EnsureLibraryMutexes();
  if (HasFatalFailure()) return;
  ASSERT_EQ(LoadScripted(), 0u);
  auto control = reinterpret_cast<PFN_ScriptedDriverControl>(
      platform::FindSymbol(g_driver, SCRIPTED_EXPORT_CONTROL));
  ASSERT_NE(control, nullptr);
  test::ScriptedDriver driver(control());
  driver.Reset();
  SetGateStepsForTest(&kSteps);
  Ctx().initialised.store(0);

  ObrFunctionList m{};
  m.u4Major = 1;
  m.u4Minor = 2;
  ASSERT_EQ(ObrGetFunctionList(&m), 0u);
  // The eight keys take ports 1..8 and the sentinel port 9, where it stays until the very end;
  // then the keys leave, so the stress starts with every key absent.
  std::string present;
  for (int k = 1; k <= kPorts; ++k) present += Key(k) + '\0';
  present += std::string("Sentinel") + '\0';
  driver.Control()->SetPresent(present.c_str());
  u32 count = 0;
  ASSERT_EQ(m.ObrEnumDev(nullptr, &count), 0u);
  ASSERT_EQ(count, static_cast<u32>(kPorts + 1));
  const u32 settled = driver.Count(1);
  for (int k = 1; k <= kPorts; ++k) driver.Unplug(Key(k));
  ASSERT_TRUE(driver.AwaitCalls(1, settled + kPorts, 60000));
  ASSERT_TRUE(driver.AwaitWaiters(1, 60000));
  const u32 blocksBefore = LivePortCacheBlocks();
  u32 countsBefore[kPorts + 1] = {};
  for (int p = 1; p <= kPorts; ++p) {
    countsBefore[p] = UnpackEvents(PortTable()[p - 1].events.load()).count;
  }

  std::atomic<bool> stopOps{false};
  std::atomic<long> unexpected{0};
  std::mutex reportLock;
  std::vector<std::thread> threads;

  for (int t = 0; t < kOperationThreads; ++t) {
    threads.emplace_back([&, t] {
      u32 seed = 0x9E3779B9u * static_cast<u32>(t + 1);
      u8 buf[64];
      DevInfoRecord info;
      for (long i = 0; !stopOps.load(std::memory_order_relaxed); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Ports 1..8 and 10, which never holds a device; the sentinel's port 9 is left alone so
        // that only the keys' caches count at the end.
        u32 port = 1 + (seed >> 8) % (kPorts + 1);
        if (port == kPorts + 1) port = kPorts + 2;
        u32 rc = 0, len = sizeof buf;
        switch ((seed >> 20) % 9) {
          case 0: {
            u32 ports[4], n = 4;
            rc = m.ObrEnumDev(ports, &n);
            break;
          }
          case 1: rc = m.ObrGetDevInfo(port, &info); break;
          case 2: {
            char name[OBR_DEV_NAME_MAX];
            u32 size = sizeof name;
            rc = m.ObrGetDevName(port, name, &size);
            break;
          }
          case 3: {
            u32 p = 0;
            rc = m.ObrGetDevPort(Key(static_cast<int>(port)).c_str(), &p);
            break;
          }
          case 4: rc = m.ObrGetRand(port, buf, 16); break;
          case 5: rc = m.ObrSendAPDU(port, buf, 5, buf, &len); break;
          case 6:
            rc = m.ObrLockDev(port);
            if (rc == 0) rc = m.ObrUnlockDev(port);
            break;
          case 7: rc = m.ObrBlankDev(port); break;
          default: rc = m.ObrResetDev(port, 0, 0); break;
        }
        if (!Acceptable(rc) && unexpected.fetch_add(1) < 5) {
          std::lock_guard<std::mutex> hold(reportLock);
          ADD_FAILURE() << "operation " << (seed >> 20) % 9 << " on port " << port << ": 0x"
                        << std::hex << rc;
        }
      }
    });
  }

  // Each waiter ends at the sentinel's removal, the last event of all (port 9). The scan that
  // finds it finds no unseen event on ports 1..8, so by then the waiter has seen their final
  // state.
  u32 last[kWaitThreads][kPorts + 2] = {};
  long reports[kWaitThreads] = {};
  std::atomic<int> waitersReady{0};
  for (int w = 0; w < kWaitThreads; ++w) {
    threads.emplace_back([&, w] {
      u32 port = 0, event = 0;
      // A new cursor shows what happened before this thread came: take that first.
      while (m.ObrWaitForDevEvent(&port, &event, OBR_WAIT_POLL) == 0) {
        if (port <= kPorts + 1) last[w][port] = event;
      }
      waitersReady.fetch_add(1);
      for (;;) {
        const u32 rc = m.ObrWaitForDevEvent(&port, &event, OBR_WAIT_BLOCK);
        if (rc != 0 || port < 1 || port > kPorts + 1 || (event != 1 && event != 2)) {
          ADD_FAILURE() << "wait answered 0x" << std::hex << rc << " port " << port;
          return;
        }
        ++reports[w];
        last[w][port] = event;
        if (port == kPorts + 1 && event == kEventRemoved) return;
      }
    });
  }
  while (waitersReady.load() < kWaitThreads) std::this_thread::yield();

  const u32 waitsBefore = driver.Count(1);
  const u32 connectsBefore = driver.Count(4);
  for (int i = 0; i < kEvents; ++i) {
    // A key's next event is eight events later; with at most four queued it is not yet queued
    // when this one is handled, so the key is still present for the connect.
    while (driver.Control()->PendingEvents() > 4) std::this_thread::yield();
    const int key = i % kPorts;
    if ((i / kPorts) % 2 == 0) {
      driver.Plug(Key(key + 1));
    } else {
      driver.Unplug(Key(key + 1));
    }
  }
  // The last remove is handled once the event thread has taken every event and waits again.
  ASSERT_TRUE(driver.AwaitCalls(1, waitsBefore + kEvents, 300000));
  ASSERT_TRUE(driver.AwaitWaiters(1, 60000));
  stopOps.store(true);
  for (int t = 0; t < kOperationThreads; ++t) threads[t].join();

  count = 0;
  EXPECT_EQ(m.ObrEnumDev(nullptr, &count), 0u);
  EXPECT_EQ(count, 1u) << "every key left in the end; the sentinel stays";
  EXPECT_EQ(LivePortCacheBlocks(), blocksBefore) << "a cache block outlived its device";
  EXPECT_EQ(LiveFileContents(), 0u);
  EXPECT_EQ(driver.Count(4) - connectsBefore, static_cast<u32>(kEvents / 2)) << "every key connected";
  for (int p = 1; p <= kPorts; ++p) {
    const PortEvents e = UnpackEvents(PortTable()[p - 1].events.load());
    EXPECT_EQ(e.count - countsBefore[p], static_cast<u32>(kEvents / kPorts)) << "port " << p;
    EXPECT_EQ(e.type, kEventRemoved) << "port " << p;
  }

  driver.Unplug("Sentinel");
  for (int w = 0; w < kWaitThreads; ++w) threads[kOperationThreads + w].join();
  for (int w = 0; w < kWaitThreads; ++w) {
    SCOPED_TRACE(w);
    EXPECT_GT(reports[w], 0);
    for (int p = 1; p <= kPorts; ++p) EXPECT_EQ(last[w][p], kEventRemoved) << "port " << p;
    EXPECT_EQ(last[w][kPorts + 1], kEventRemoved);
  }

  StopObrEventThread();
  // The wait honours the cancel, so the thread ends; on a loaded machine possibly only after the
  // stop has returned, which leaves it to finish on its own.
  for (int i = 0; i < 30000 && EventThreadMayStillRun(); ++i) platform::SleepMs(1);
  EXPECT_FALSE(EventThreadMayStillRun());
  Ctx().initialised.store(0);
  SetGateStepsForTest(nullptr);
  {
    CacheLock lock;
    FreeAllPortCaches();
  }
  ClearAllPortRecords();
  Drv() = DriverTable{};
  driver.Reset();
}

}  // namespace
}  // namespace obr
