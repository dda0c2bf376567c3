// POSIX: a stop cannot end a thread whose driver wait ignores the cancel (there is no safe forced
// termination), so the thread is left to finish on its own. It must neither stop the thread
// started after it nor be kept alive by it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../device_lib.h"

namespace obr::test {
namespace {

using Event = DeviceLib::Event;

TEST(DeviceEventThreads, StopOfAThreadThatIgnoresTheCancel) {
  DeviceLib d;
  d.Drv().Present({"Key-1"});
  ASSERT_EQ(d.Init(), 0u);
  ASSERT_TRUE(d.Drv().AwaitWaiters(1));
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
}

}  // namespace
}  // namespace obr::test
