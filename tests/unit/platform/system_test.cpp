// Clock, identifiers, last-error and the debug channel.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace obr::platform {
namespace {

// Exercises the platform layer's small services against the real system: the millisecond clock,
// local time, process and thread ids, the last-error value, random bytes and the system directory.
// The tests share no state. Clock and id checks use ranges and comparisons, since exact values
// differ from run to run.
TEST(PlatformClock, TickCountAdvancesWithSleep) {
  // Not a timing assertion on our code: a sanity bound that the clock is in milliseconds and
  // moves forward (the difference is taken modulo 2^32, as callers do).
  const u32 before = TickCountMs();
  SleepMs(100);
  const u32 elapsed = TickCountMs() - before;
  EXPECT_GE(elapsed, 50u);
  EXPECT_LT(elapsed, 60000u);
}

TEST(PlatformClock, LocalTimeIsPlausible) {
  const LocalTime t = Now();
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
  EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
  // 60 is accepted because a clock may report a leap second.
  EXPECT_TRUE(t.second >= 0 && t.second <= 60);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
}

u32 RecordThreadId(void* p) {
  *static_cast<u32*>(p) = ThreadId();
  return 0;
}

TEST(PlatformIds, ThreadIdsDifferBetweenThreads) {
  u32 other = 0;
  ThreadHandle t = nullptr;
  ASSERT_EQ(StartThread(&t, &RecordThreadId, &other), 0u);
  // The wait has to succeed before other is read: it is a plain u32 on this stack, written by the
  // second thread.
  ASSERT_TRUE(WaitThread(t, 30000));
  CloseThread(t);
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, ThreadId());
  EXPECT_NE(ProcessId(), 0u);
}

TEST(PlatformErrors, LastErrorIsKeptPerThreadAndByTheDebugChannel) {
  struct Case {
    u32 value;
    const char* why;
  } cases[] = {
      {0, "no error"},
      {2, "file not found"},
      {0xC0450020, "a library code stored by a caller"},
      {0xFFFFFFFF, "all bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SetLastError(c.value);
    EXPECT_EQ(LastError(), c.value);
    // The value is read before and after this write, so a channel that itself sets the last error
    // would show up here.
    DebugChannel("obrion platform test line\n");
    EXPECT_EQ(LastError(), c.value) << "writing to the debug channel keeps the value";
  }
}

TEST(PlatformRandom, FillsAndVaries) {
  u8 a[64] = {};
  u8 b[64] = {};
  ASSERT_TRUE(SystemRandom(a, sizeof a));
  ASSERT_TRUE(SystemRandom(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0) << "two 512-bit draws never repeat";
  EXPECT_TRUE(SystemRandom(nullptr, 0));
}

TEST(PlatformPlaces, SystemDirectoryFitsOrFails) {
  wchar16 dir[260];
  const std::size_t n = SystemDirectory(dir, 260);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(dir[n], 0);
  EXPECT_NE(dir[n - 1], PathSeparator()) << "no trailing separator";
  // A path of 19 units fails with capacity 19, giving 0, and succeeds with 20, giving 19: the
  // count leaves out the NUL but the capacity must include it.
  EXPECT_EQ(SystemDirectory(dir, n), 0u) << "no room for the NUL";
  EXPECT_EQ(SystemDirectory(dir, n + 1), n);
}

}  // namespace
}  // namespace obr::platform
