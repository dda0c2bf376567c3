// Several processes on one store: writers that lose no update, and a device lock that dies with
// its holder. The other processes are this program run again with the disabled test
// SoftTokenChild.DISABLED_Job, which does what OBR_ST_JOB says.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "harness.h"

namespace obr::sttest {
namespace {

u32 ReadCounter(DriverTable& t, u32 hApp) {
  u8 b[4] = {};
  u32 len = 0;
  EXPECT_EQ(t.ReadFile(hApp, "counter", 0, 4, b, &len), SAR_OK);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<u32>(b[3]) << 24);
}

void WriteCounter(DriverTable& t, u32 hApp, u32 v) {
  u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
             static_cast<u8>(v >> 24)};
  EXPECT_EQ(t.WriteFile(hApp, "counter", 0, b, 4), SAR_OK);
}

// The jobs of a child process (the parent sets OBR_ST_JOB and OBR_TOKEN_STORE):
//   plug NAME | unplug NAME
//   writer NAME PREFIX COUNT: creates COUNT files PREFIX-i holding i, and raises the shared
//     counter file COUNT times under the device lock
//   lockhold NAME MARKER: takes the device lock, creates the file MARKER, and sleeps until killed
TEST(SoftTokenChild, DISABLED_Job) {
  std::istringstream job(GetEnv("OBR_ST_JOB"));
  std::string what, name;
  job >> what >> name;
  Driver& d = Staged();
  ASSERT_TRUE(d.ok);
  DriverTable& t = d.t;
  if (what == "plug") {
    ASSERT_EQ(d.c.Plug(nullptr, name.c_str()), SAR_OK);
  } else if (what == "unplug") {
    ASSERT_EQ(d.c.Unplug(nullptr, name.c_str()), SAR_OK);
  } else if (what == "writer") {
    std::string prefix;
    int count = 0;
    job >> prefix >> count;
    u32 hDev = 0, hApp = 0, r = 0;
    ASSERT_EQ(t.ConnectDev(name.c_str(), &hDev), SAR_OK);
    ASSERT_EQ(t.OpenApplication(hDev, kApp, &hApp), SAR_OK);
    ASSERT_EQ(t.VerifyPIN(hApp, DRV_PIN_USER, kUserPin, &r), SAR_OK);
    for (int i = 0; i < count; ++i) {
      std::string file = prefix + "-" + std::to_string(i);
      ASSERT_EQ(t.CreateFile(hApp, file.c_str(), 4, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
      u8 v[4] = {static_cast<u8>(i), 0, 0, 0};
      ASSERT_EQ(t.WriteFile(hApp, file.c_str(), 0, v, 4), SAR_OK);
      // Read, raise, write: safe only because the device lock excludes the other writer.
      ASSERT_EQ(t.LockDev(hDev, DRV_WAIT_INFINITE), SAR_OK);
      WriteCounter(t, hApp, ReadCounter(t, hApp) + 1);
      ASSERT_EQ(t.UnlockDev(hDev), SAR_OK);
    }
  } else if (what == "lockhold") {
    std::string marker;
    job >> marker;
    u32 hDev = 0;
    ASSERT_EQ(t.ConnectDev(name.c_str(), &hDev), SAR_OK);
    ASSERT_EQ(t.LockDev(hDev, DRV_WAIT_INFINITE), SAR_OK);
    ASSERT_TRUE(test::WriteFileBytes(test::Utf16(marker), {1}));
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  } else {
    FAIL() << "unknown job " << what;
  }
}

class SoftTokenProcessesConcurrent : public SoftTokenTest {};

TEST_F(SoftTokenProcessesConcurrent, TwoWritersLoseNoUpdate) {
  Create("KeyA");
  {
    u32 hApp = OpenApp(Connect("KeyA"));
    LoginUser(hApp);
    ASSERT_EQ(T().CreateFile(hApp, "counter", 4, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
  }
  constexpr int kEach = 15;  // two writers' files and the counter fill the application's 32
  Child a, b;
  SetEnv("OBR_ST_JOB", "writer KeyA A " + std::to_string(kEach));
  ASSERT_TRUE(a.Start("SoftTokenChild.DISABLED_Job"));
  SetEnv("OBR_ST_JOB", "writer KeyA B " + std::to_string(kEach));
  ASSERT_TRUE(b.Start("SoftTokenChild.DISABLED_Job"));
  EXPECT_EQ(a.Wait(120000), 0);
  EXPECT_EQ(b.Wait(120000), 0);

  u32 hApp = OpenApp(Connect("KeyA"));
  for (const char* prefix : {"A", "B"}) {
    for (int i = 0; i < kEach; ++i) {
      std::string file = std::string(prefix) + "-" + std::to_string(i);
      u8 v[4] = {};
      u32 len = 0;
      ASSERT_EQ(T().ReadFile(hApp, file.c_str(), 0, 4, v, &len), SAR_OK) << file;
      EXPECT_EQ(v[0], i) << file;
    }
  }
  EXPECT_EQ(ReadCounter(T(), hApp), 2u * kEach);
}

TEST_F(SoftTokenProcessesConcurrent, KilledLockHolderDoesNotBlockForever) {
  Create("KeyA");
  const std::string marker = test::Utf8(tmp_->File(u"locked"));
  SetEnv("OBR_ST_JOB", "lockhold KeyA " + marker);
  Child holder;
  ASSERT_TRUE(holder.Start("SoftTokenChild.DISABLED_Job"));
  // Starting a child can take long on a loaded machine (and under Wine): wait for its marker
  // with a generous limit rather than a count of short sleeps.
  bool locked = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!locked && std::chrono::steady_clock::now() < deadline) {
    locked = test::FileExists(test::Utf16(marker));
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(locked) << "the child did not take the lock";
  u32 hDev = Connect("KeyA");
  EXPECT_EQ(T().LockDev(hDev, 200), SAR_TIMEOUTERR) << "held by the child";
  holder.Kill();
  EXPECT_EQ(T().LockDev(hDev, 10000), SAR_OK) << "the system released the dead holder's lock";
  EXPECT_EQ(T().UnlockDev(hDev), SAR_OK);
}

}  // namespace
}  // namespace obr::sttest
