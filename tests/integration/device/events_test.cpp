// Devices arriving and leaving: the initial scan, the event thread, the per-thread event wait and
// the stop of the event thread, through a fresh library copy and the scripted driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device_lib.h"

namespace obr::test {
namespace {

using Event = DeviceLib::Event;

bool Same(const Event& a, const Event& b) {
  return a.rc == b.rc && a.port == b.port && a.event == b.event;
}
std::string Show(const Event& e) {
  return "rc " + std::to_string(e.rc) + " port " + std::to_string(e.port) + " event " +
         std::to_string(e.event);
}

TEST(DeviceEvents, DevicesPresentAtInitialisationAreNoEvents) {
  DeviceLib d;
  d.Drv().Present({"Key-B", "Key-A"});
  ASSERT_EQ(d.Init(), 0u);
  EXPECT_EQ(d.Name(1), "Key-B") << "ports in the driver's list order";
  EXPECT_EQ(d.Name(2), "Key-A");
  EXPECT_EQ(d.Poll().rc, RC_NO_EVENT);
  EXPECT_EQ(d.Drv().Count(4), 2u);
}

// Each row: what happens to the devices, then the answers of successive waits (the last one a
// poll that finds nothing). Two keys are present at the start, on ports 1 and 2.
TEST(DeviceEvents, EventsAsEachWaitSeesThem) {
  const Event none{RC_NO_EVENT, 0, 0};
  struct Case {
    const char* why;
    void (*act)(DeviceLib&);
    std::vector<Event> waits;
  } cases[] = {
      {"removal", [](DeviceLib& d) { d.Unplug("Key-1"); }, {{0, 1, 2}, none}},
      {"removal, then the same key (other case) back on its port",
       [](DeviceLib& d) {
         d.Unplug("Key-1");
         d.Plug("KEY-1");
       },
       {{0, 1, 1}, none}},
      {"a new key takes the first free port", [](DeviceLib& d) { d.Plug("Key-3"); },
       {{0, 3, 1}, none}},
      {"events on two ports come in port order, not in the order they happened",
       [](DeviceLib& d) {
         d.Plug("Key-3");
         d.Unplug("Key-2");
       },
       {{0, 2, 2}, {0, 3, 1}, none}},
      {"a new key takes over the first port without a device, a removed key's among them",
       [](DeviceLib& d) {
         d.Unplug("Key-1");
         d.Plug("Key-9");
       },
       {{0, 1, 1}, none}},
      {"removal of a name no record holds changes nothing",
       [](DeviceLib& d) { d.Push("Stranger", DRV_EVENT_REMOVED); }, {none}},
      {"an event type other than 1 and 2 is ignored",
       [](DeviceLib& d) { d.Push("Key-1", 7); }, {none}},
      {"an insertion of a device already present gives no event",
       [](DeviceLib& d) { d.Push("Key-2", DRV_EVENT_INSERTED); }, {none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DeviceLib d;
    d.Drv().Present({"Key-1", "Key-2"});
    ASSERT_EQ(d.Init(), 0u);
    c.act(d);
    for (const Event& want : c.waits) {
      const Event got = want.rc == 0 ? d.Block() : d.Poll();
      EXPECT_TRUE(Same(got, want)) << "got " << Show(got) << ", want " << Show(want);
    }
  }
}

TEST(DeviceEvents, RemovedDeviceFailsAndReturnsToItsPort) {
  DeviceLib d;
  d.Drv().Present({"Key-1", "Key-2"});
  ASSERT_EQ(d.Init(), 0u);
  d.Unplug("Key-1");
  EXPECT_TRUE(Same(d.Block(), {0, 1, 2}));
  u8 rnd[8];
  EXPECT_EQ(d.Main().ObrGetRand(1, rnd, 8), RC_BAD_PORT);
  EXPECT_EQ(d.Ports(), (std::vector<u32>{2}));
  d.Plug("Key-1");
  EXPECT_TRUE(Same(d.Block(), {0, 1, 1}));
  EXPECT_EQ(d.Main().ObrGetRand(1, rnd, 8), 0u);
  EXPECT_EQ(d.Ports(), (std::vector<u32>{1, 2}));
}

TEST(DeviceEvents, ThirtyThirdDeviceIsNotConnected) {
  DeviceLib d;
  std::vector<std::string> names;
  for (int i = 1; i <= 32; ++i) names.push_back("Key-" + std::to_string(i));
  std::string list;
  for (const auto& n : names) list += n + '\0';
  d.Drv().Control()->SetPresent(list.c_str());
  ASSERT_EQ(d.Init(), 0u);
  ASSERT_EQ(d.Ports().size(), 32u);
  const u32 connects = d.Drv().Count(4);
  d.Plug("Key-33");
  EXPECT_EQ(d.Drv().Count(4), connects) << "no free port: not even connected";
  EXPECT_EQ(d.Poll().rc, RC_NO_EVENT);
  u32 port = 0;
  EXPECT_EQ(d.Main().ObrGetDevPort("Key-33", &port), RC_PLAIN_NOT_OFFERED);
  // Once a port is free the newcomer's next arrival finds it.
  d.Unplug("Key-7");
  EXPECT_TRUE(Same(d.Block(), {0, 7, 2}));
  d.Plug("Key-33");
  EXPECT_TRUE(Same(d.Block(), {0, 7, 1}));
  EXPECT_EQ(d.Name(7), "Key-33");
}

TEST(DeviceEvents, WaitChecksItsArguments) {
  DeviceLib d;
  ASSERT_EQ(d.Init(), 0u);
  u32 port = 0, event = 0;
  struct Case {
    bool port, event;
    u32 flag, rc;
    const char* why;
  } cases[] = {
      {false, true, 0, RC_BAD_ARGUMENT, "null port"},
      {true, false, 0, RC_BAD_ARGUMENT, "null event"},
      {true, true, 2, RC_BAD_ARGUMENT, "flag 2"},
      {true, true, 0x100, RC_NO_EVENT, "only the low byte counts: 0x100 is a poll"},
      {true, true, 0xFF00, RC_NO_EVENT, "0xFF00 too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(d.Main().ObrWaitForDevEvent(c.port ? &port : nullptr, c.event ? &event : nullptr,
                                          c.flag),
              c.rc);
  }
}

TEST(DeviceEvents, WaitInitialisesAFreshLibrary) {
  DeviceLib d;
  d.Drv().Present({"Key-1"});
  EXPECT_EQ(d.Poll().rc, RC_NO_EVENT) << "the gate ran; the present key is no event";
  EXPECT_EQ(d.Ports(), (std::vector<u32>{1}));
}

// A name list or a name that does not keep to the driver contract never makes the library read
// or write past its buffers (the address sanitizer run shows it); good names beside bad ones
// still get their ports.
TEST(DeviceEvents, BadDriverAnswersAtTheInitialScan) {
  const std::string longName(300, 'L');
  std::vector<u8> withLong;
  for (const std::string& n : {std::string("Good-1"), longName, std::string("Good-2")}) {
    withLong.insert(withLong.end(), n.begin(), n.end());
    withLong.push_back(0);
  }
  withLong.push_back(0);
  struct Case {
    const char* why;
    std::vector<Reply> replies;  // slot 3: the size query, then the list
    u32 rc;
    std::vector<std::string> names;  // on ports 1, 2, ...
  } cases[] = {
      {"list without its final NUL",
       {Reply::NameList({"Good-1", "Good-2"}).WithFaults(SCRIPTED_FAULT_NO_FINAL_NUL),
        Reply::NameList({"Good-1", "Good-2"}).WithFaults(SCRIPTED_FAULT_NO_FINAL_NUL)},
       0,
       {"Good-1", "Good-2"}},
      {"a list that fills the whole buffer without any NUL",
       {Reply::Data(std::vector<u8>(1000, 'x')).WithFaults(SCRIPTED_FAULT_LENGTH, 10),
        Reply::Data(std::vector<u8>(1000, 'x')).WithFaults(SCRIPTED_FAULT_LENGTH, 10)},
       0,
       {}},
      {"the list reports a size larger than the buffer",
       {Reply::NameList({"Good-1"}), Reply::NameList({"Good-1"}).WithFaults(SCRIPTED_FAULT_LENGTH,
                                                                             100000)},
       0,
       {"Good-1"}},
      {"a name longer than a port record holds is passed over",
       {Reply::Data(withLong), Reply::Data(withLong)}, 0, {"Good-1", "Good-2"}},
      {"an absurd size is refused, not allocated",
       {Reply::NameList({"Good-1"}).WithFaults(SCRIPTED_FAULT_LENGTH, 0xFFFFFFF0)}, RC_NO_MEMORY,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DeviceLib d;
    d.Drv().Present({"Good-1", "Good-2", longName});
    for (const Reply& r : c.replies) d.Drv().Queue(3, r);
    EXPECT_EQ(d.Init(), c.rc);
    if (c.rc != 0) continue;
    std::vector<u32> ports = d.Ports();
    ASSERT_EQ(ports.size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(d.Name(ports[i]), c.names[i]);
  }
}

TEST(DeviceEvents, EventNameWithoutItsNulIsIgnored) {
  DeviceLib d;
  ASSERT_EQ(d.Init(), 0u);
  // The wait after the next event fills the whole 260-byte name buffer: no NUL in it.
  d.Drv().Queue(1, Reply::Data(std::vector<u8>(DRV_DEV_NAME_BUF, 'N')));
  const u32 waits = d.Drv().Count(1);
  d.Plug("Key-1");
  ASSERT_TRUE(d.Drv().AwaitCalls(1, waits + 2));
  ASSERT_TRUE(d.Drv().AwaitWaiters(1));
  d.Plug("Key-2");
  EXPECT_TRUE(Same(d.Block(), {0, 1, 1}));
  EXPECT_TRUE(Same(d.Block(), {0, 2, 1})) << "the bad name took no port";
  EXPECT_EQ(d.Poll().rc, RC_NO_EVENT);
}

TEST(DeviceEventThreads, TwoThreadsEachReceiveEveryEventOnce) {
  DeviceLib d;
  d.Drv().Present({"Key-1"});
  ASSERT_EQ(d.Init(), 0u);
  const std::vector<std::pair<std::string, bool>> script = {
      {"Key-2", true}, {"Key-1", false}, {"Key-2", false}, {"Key-1", true}, {"Key-3", true}};
  std::vector<Event> seen[2];
  std::atomic<int> ready{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int t = 0; t < 2; ++t) {
    waiters.emplace_back([&, t] {
      // Claim a cursor before the first event, so this thread's history starts now.
      EXPECT_EQ(d.Poll().rc, RC_NO_EVENT);
      ready.fetch_add(1);
      for (std::size_t i = 0; i < script.size(); ++i) {
        seen[t].push_back(d.Block());
        taken.fetch_add(1);
      }
    });
  }
  while (ready.load() < 2) std::this_thread::yield();
  int expectTaken = 0;
  for (const auto& [name, plug] : script) {
    if (plug) {
      d.Plug(name);
    } else {
      d.Unplug(name);
    }
    // One event at a time, so none collapses into the next.
    expectTaken += 2;
    while (taken.load() < expectTaken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto& w : waiters) w.join();
  // Key-3 takes port 2, the first without a device.
  const std::vector<Event> expected = {{0, 2, 1}, {0, 1, 2}, {0, 2, 2}, {0, 1, 1}, {0, 2, 1}};
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(seen[t].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(Same(seen[t][i], expected[i])) << i << ": " << Show(seen[t][i]);
    }
  }
}

// After 32 threads have ever waited, every cursor has an owner; an initialisation gives back the
// cursors of the threads that have ended, so two new threads again each see an event.
TEST(DeviceEventThreads, EndedThreadsGiveTheirCursorsBackAtInitialisation) {
  DeviceLib d;
  d.Drv().Present({"Key-1"});
  ASSERT_EQ(d.Init(), 0u);
  {
    // Alive together, so their thread ids differ.
    std::atomic<int> polled{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t) {
      threads.emplace_back([&] {
        EXPECT_EQ(d.Poll().rc, RC_NO_EVENT);
        polled.fetch_add(1);
        while (polled.load() < 32) std::this_thread::yield();
      });
    }
    for (auto& th : threads) th.join();
  }
  ASSERT_EQ(d.Main().ObrLibControl(0, OBR_LIBCTL_REINIT, 0, 0), 0u);
  ASSERT_EQ(d.Init(), 0u);
  std::atomic<int> ready{0};
  std::atomic<bool> plugged{false};
  Event seen[2] = {};
  std::vector<std::thread> waiters;
  for (int t = 0; t < 2; ++t) {
    waiters.emplace_back([&, t] {
      EXPECT_EQ(d.Poll().rc, RC_NO_EVENT);  // claims a cursor before the event
      ready.fetch_add(1);
      while (!plugged.load()) std::this_thread::yield();
      seen[t] = d.Poll();
    });
  }
  while (ready.load() < 2) std::this_thread::yield();
  d.Plug("Key-2");
  plugged.store(true);
  for (auto& w : waiters) w.join();
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(Same(seen[t], {0, 2, OBR_EVENT_INSERTED})) << Show(seen[t]);
  }
}

TEST(DeviceEventThreads, TwoThreadsInAFreshEnumDevInitialiseOnce) {
  DeviceLib d;
  d.Drv().Present({"Key-1", "Key-2"});
  std::atomic<bool> go{false};
  u32 rc[2] = {1, 1}, count[2] = {0, 0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 2; ++t) {
    callers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      u32 ports[32];
      count[t] = 32;
      rc[t] = d.Main().ObrEnumDev(ports, &count[t]);
    });
  }
  go.store(true);
  for (auto& c : callers) c.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(rc[t], 0u);
    EXPECT_EQ(count[t], 2u);
  }
  EXPECT_EQ(d.Drv().Count(SCRIPTED_SLOT_GET_FUNCTION_LIST), 1u);
  EXPECT_EQ(d.Drv().Count(3), 2u) << "one scan: the size, then the list";
  EXPECT_EQ(d.Drv().Count(4), 2u);
}

// Unloading the library while its event thread waits in the driver: the thread is stopped
// without the unload waiting for anything that needs the loader lock, and no thread is left in
// the driver (or in the unloaded library).
TEST(DeviceEventThreads, UnloadWhileTheEventThreadWaitsInTheDriver) {
  DeviceLib d(DeviceLib::KeepWaitsAtUnload());
  ASSERT_TRUE(d.InitWaiting({"Key-1"}));
  ScriptedDriver driver = d.Drv();
  const u32 cancels = driver.Count(2);
  const auto start = std::chrono::steady_clock::now();
  d.Lib().Unload();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Not a speed target: a stop that waited for the thread's own exit under the loader lock, or
  // polled until its limit, would take at least its 2-second limit. The bound sits just below
  // that limit, so a slow but sound unload on a loaded machine still passes.
  EXPECT_LT(seconds, 1.9) << "the unload waited for the event thread's exit";
  EXPECT_GT(driver.Count(2), cancels);
  EXPECT_EQ(driver.Waiters(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(driver.Waiters(), 0u) << "nothing went back into the driver's wait";
}

}  // namespace
}  // namespace obr::test
