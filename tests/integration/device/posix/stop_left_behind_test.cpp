// POSIX: a stop cannot end a thread whose driver wait ignores the cancel (there is no safe forced
// termination), so the thread is left to finish on its own. It must neither stop the thread
// started after it nor be kept alive by it, and it must never come back into an unmapped
// library: a stop that leaves it behind keeps the library loaded for good, and the unload waits
// for a thread the driver still holds.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../device_lib.h"

namespace obr::test {
namespace {

using Event = DeviceLib::Event;

// A library that a stop had to leave a thread behind in stays loaded until the process ends, and
// so does its current event thread: stopped here (through a failing re-initialisation, with the
// cancel honoured), it does not run on in the driver while the test program exits.
void StopTheEventThread(DeviceLib& d) {
  d.Drv().IgnoreCancel(false);
  ASSERT_EQ(d.Main().ObrLibControl(0, OBR_LIBCTL_REINIT, 0, 0), 0u);
  d.Drv().Answer(3, SAR_FAIL);
  EXPECT_EQ(d.Init(), SAR_FAIL);
  d.Drv().BuiltIn(3);
}

// True while the library file is mapped in this process.
bool Mapped(const std::u16string& path) {
  void* module = dlopen(Utf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

bool AwaitNoWaiters(ScriptedDriver& driver) {
  for (int i = 0; i < 30000; ++i) {
    if (driver.Waiters() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(DeviceEventThreads, StopOfAThreadThatIgnoresTheCancel) {
  DeviceLib d;
  ASSERT_TRUE(d.InitWaiting({"Key-1"}));
  d.Drv().IgnoreCancel();
  // Back to uninitialised; the next initialisation fails in its scan, and its failure path
  // stops the event thread that kept running.
  ASSERT_EQ(d.Main().ObrLibControl(0, OBR_LIBCTL_REINIT, 0, 0), 0u);
  d.Drv().Answer(3, SAR_FAIL);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.Init(), SAR_FAIL);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 1.5) << "the stop polled for about 2 seconds";
  EXPECT_GE(d.Drv().Count(2), 1u) << "the wait was cancelled";
  EXPECT_EQ(d.Drv().Waiters(), 1u) << "the old thread is still in the driver";

  d.Drv().BuiltIn(3);
  d.Drv().IgnoreCancel(false);
  ASSERT_EQ(d.Init(), 0u) << "a new event thread starts";
  ASSERT_TRUE(d.Drv().AwaitWaiters(2));
  // Every wait returns now: the old thread finds its own stop request and ends, the new one has
  // none and waits again.
  d.Drv().ReleaseWaiters();
  // Waits are restored only once no thread is blocked in the driver any more: a thread woken
  // late (a loaded machine) would otherwise find the waits restored and block again.
  bool allReleased = false;
  for (int i = 0; i < 30000 && !allReleased; ++i) {
    allReleased = d.Drv().Waiters() == 0;
    if (!allReleased) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(allReleased) << "a wait did not return when released";
  d.Drv().Control()->RestoreWaits();
  ASSERT_TRUE(d.Drv().AwaitWaiters(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(d.Drv().Waiters(), 1u) << "exactly one event thread waits";
  d.Plug("Key-2");
  const Event e = d.Block();
  EXPECT_EQ(e.rc, 0u);
  EXPECT_EQ(e.port, 2u);
  EXPECT_EQ(e.event, OBR_EVENT_INSERTED);
  StopTheEventThread(d);
}

// dlclose while the driver holds the event thread's wait past the stop's polls: the unload waits
// until the wait returns, then unmaps the library; the thread never runs in unmapped code.
TEST(DeviceEventThreads, UnloadWaitsForAThreadTheDriverHolds) {
  DeviceLib d(DeviceLib::KeepWaitsAtUnload());
  ASSERT_TRUE(d.InitWaiting({"Key-1"}));
  d.Drv().IgnoreCancel();
  std::atomic<bool> unloaded{false};
  std::thread host([&] {
    d.Lib().Unload();
    unloaded.store(true);
  });
  // Longer than the stop's polls: a stop that gave up would have returned by now.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(unloaded.load()) << "the unload returned while the driver held the thread";
  d.Drv().ReleaseWaiters();
  host.join();
  EXPECT_FALSE(Mapped(d.Lib().LibraryPath())) << "the library was not unloaded";
  EXPECT_EQ(d.Drv().Waiters(), 0u);
  // A thread still on its way back would crash in the unmapped library by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A failed re-initialisation whose stop left the thread in the driver, then dlclose: the library
// stays mapped, and the thread ends through its code once the driver lets it go.
TEST(DeviceEventThreads, UnloadAfterAStopLeftTheThreadBehind) {
  DeviceLib d(DeviceLib::KeepWaitsAtUnload());
  ASSERT_TRUE(d.InitWaiting({"Key-1"}));
  d.Drv().IgnoreCancel();
  ASSERT_EQ(d.Main().ObrLibControl(0, OBR_LIBCTL_REINIT, 0, 0), 0u);
  d.Drv().Answer(3, SAR_FAIL);
  EXPECT_EQ(d.Init(), SAR_FAIL);
  EXPECT_EQ(d.Drv().Waiters(), 1u) << "the thread is still in the driver";
  d.Lib().Unload();
  EXPECT_TRUE(Mapped(d.Lib().LibraryPath())) << "the library was unmapped under its thread";
  d.Drv().ReleaseWaiters();
  ASSERT_TRUE(AwaitNoWaiters(d.Drv())) << "the wait did not return when released";
  // The thread comes back through the library and ends; a crash would end this program here.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace obr::test
