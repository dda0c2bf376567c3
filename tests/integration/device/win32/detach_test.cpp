// Windows: FreeLibrary stops the event thread under the loader lock. A thread whose driver wait
// ignores the cancel is ended by force after the stop's polls; the unload neither deadlocks nor
// leaves the thread to run code of the unloaded module.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../device_lib.h"

namespace obr::test {
namespace {

TEST(DeviceEventThreads, UnloadWhileTheDriverIgnoresTheCancel) {
  DeviceLib d(DeviceLib::KeepWaitsAtUnload());
  ASSERT_TRUE(d.InitWaiting({"Key-1"}));
  d.Drv().IgnoreCancel();
  ScriptedDriver driver = d.Drv();
  const auto start = std::chrono::steady_clock::now();
  d.Lib().Unload();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 1.5) << "the stop polled for about 2 seconds before ending the thread";
  EXPECT_GE(driver.Count(2), 1u);
  // The process goes on: a later load of another copy works.
  DeviceLib again;
  again.Drv().Present({"Key-2"});
  EXPECT_EQ(again.Init(), 0u);
  EXPECT_EQ(again.Ports().size(), 1u);
}

}  // namespace
}  // namespace obr::test
