#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform.h"

namespace obr::platform {
namespace {

constexpr u32 kLongWait = 30000;

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> ran{0};
  std::atomic<bool> done{false};  // the thread's last touch of the gate
  void* seenArg = nullptr;
};

u32 WaitForGate(void* p) {
  auto* g = static_cast<Gate*>(p);
  g->seenArg = p;
  g->ran.fetch_add(1);
  while (!g->open.load()) SleepMs(1);
  g->done = true;
  return 7;
}

TEST(PlatformThreads, StartActiveWait) {
  Gate g;
  ThreadHandle t = nullptr;
  ASSERT_EQ(StartThread(&t, &WaitForGate, &g), 0u);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(ThreadActive(t));
  EXPECT_FALSE(WaitThread(t, 0)) << "a running thread has not ended";
  EXPECT_FALSE(WaitThread(t, 20)) << "a bounded wait returns when it runs out";
  g.open = true;
  EXPECT_TRUE(WaitThread(t, 0xFFFFFFFFu));
  EXPECT_FALSE(ThreadActive(t));
  EXPECT_TRUE(WaitThread(t, 0)) << "waiting again on an ended thread is immediate";
  EXPECT_EQ(g.ran.load(), 1);
  EXPECT_EQ(g.seenArg, &g);
  CloseThread(t);
}

TEST(PlatformThreads, CloseWhileRunningLetsTheThreadFinish) {
  Gate g;
  ThreadHandle t = nullptr;
  ASSERT_EQ(StartThread(&t, &WaitForGate, &g), 0u);
  while (g.ran.load() == 0) SleepMs(1);
  CloseThread(t);  // detached on POSIX; the thread still owns its record
  g.open = true;
  // The thread ends on its own and frees its record; the sanitizer builds catch a leak or a use
  // after free of it.
  while (!g.done.load()) SleepMs(1);
  SleepMs(20);
}

TEST(PlatformThreads, NullHandlesAreHarmless) {
  EXPECT_FALSE(ThreadActive(nullptr));
  EXPECT_TRUE(WaitThread(nullptr, 0));
  CloseThread(nullptr);
  EXPECT_NE(StartThread(nullptr, &WaitForGate, nullptr), 0u);
  ThreadHandle t = reinterpret_cast<ThreadHandle>(1);
  EXPECT_NE(StartThread(&t, nullptr, nullptr), 0u);
  EXPECT_EQ(t, nullptr);
}

TEST(PlatformThreads, ManyShortThreads) {
  // Start and close in quick succession, as repeated initialisations do with the event thread.
  for (int i = 0; i < 50; ++i) {
    Gate g;
    g.open = true;
    ThreadHandle t = nullptr;
    ASSERT_EQ(StartThread(&t, &WaitForGate, &g), 0u);
    if (i % 2 == 0) {
      EXPECT_TRUE(WaitThread(t, kLongWait)) << "joined after its end";
    }
    CloseThread(t);
    while (!g.done.load()) SleepMs(1);
  }
}

}  // namespace
}  // namespace obr::platform
