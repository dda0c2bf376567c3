// The library and cache mutexes rely on two properties of platform::Mutex: a thread that holds
// it may take it again (and must release it as often), and a mutex whose owner thread ended
// while holding it is obtained by the next Lock() with result 0.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform.h"

namespace obr::platform {
namespace {

constexpr u32 kLongWait = 30000;  // a liveness bound only: a hang fails instead of blocking ctest

struct Contender {
  Mutex* mutex;
  std::atomic<int> state{0};  // 0 not yet tried, 1 waiting in Lock, 2 obtained
  std::atomic<u32> lockResult{0xDEAD};
  bool releaseAfter = true;
};

u32 ContendAndRelease(void* p) {
  auto* c = static_cast<Contender*>(p);
  c->state = 1;
  c->lockResult = c->mutex->Lock();
  c->state = 2;
  if (c->releaseAfter && c->lockResult == 0) c->mutex->Unlock();
  return 0;
}

struct DyingOwner {
  Mutex* mutex;
  int depth;
  std::atomic<u32> firstLock{0xDEAD};
};

// Takes the mutex `depth` times and ends without releasing it.
u32 LockAndDie(void* p) {
  auto* o = static_cast<DyingOwner*>(p);
  u32 rc = 0;
  for (int i = 0; i < o->depth; ++i) rc |= o->mutex->Lock();
  o->firstLock = rc;
  return 0;
}

// True when another thread cannot take the mutex right now; the contender is released again by
// the caller's final Unlock and is then joined. A contender that got through reveals the fault.
bool BlocksOthersUntilReleased(Mutex& m, int releases) {
  Contender c{&m};
  ThreadHandle t = nullptr;
  EXPECT_EQ(StartThread(&t, &ContendAndRelease, &c), 0u);
  while (c.state.load() == 0) SleepMs(1);
  SleepMs(50);  // give a faulty mutex the chance to let the contender through
  const bool blocked = c.state.load() != 2;
  for (int i = 0; i < releases; ++i) m.Unlock();
  EXPECT_TRUE(WaitThread(t, kLongWait));
  EXPECT_EQ(c.lockResult.load(), 0u);
  CloseThread(t);
  return blocked;
}

TEST(PlatformMutexThreads, RecursiveForItsOwner) {
  struct Case {
    int depth;
    const char* why;
  } cases[] = {
      {1, "plain lock"},
      {2, "AssertObrionInit holds it while the scan's insert handling takes it again"},
      {5, "deeper nesting still needs as many releases as takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Mutex m;
    ASSERT_EQ(m.Create(), 0u);
    for (int i = 0; i < c.depth; ++i) ASSERT_EQ(m.Lock(), 0u) << "take " << i + 1;
    for (int i = 0; i < c.depth - 1; ++i) m.Unlock();
    // Still owned once: another thread waits until the last release.
    EXPECT_TRUE(BlocksOthersUntilReleased(m, 1));
  }
}

TEST(PlatformMutexThreads, AbandonedCountsAsObtained) {
  struct Case {
    int depth;
    int deaths;
    const char* why;
  } cases[] = {
      {1, 1, "owner ended holding it once"},
      {3, 1, "owner ended holding it three times: the next owner holds it once"},
      {1, 2, "abandoned again by a second owner: still recoverable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Mutex m;
    ASSERT_EQ(m.Create(), 0u);
    for (int d = 0; d < c.deaths; ++d) {
      DyingOwner owner{&m, c.depth};
      ThreadHandle t = nullptr;
      ASSERT_EQ(StartThread(&t, &LockAndDie, &owner), 0u);
      ASSERT_TRUE(WaitThread(t, kLongWait));
      CloseThread(t);
      EXPECT_EQ(owner.firstLock.load(), 0u) << "death " << d + 1;
    }
    ASSERT_EQ(m.Lock(), 0u);
    EXPECT_TRUE(BlocksOthersUntilReleased(m, 1)) << "the new owner holds it exactly once";
    // Usable as an ordinary mutex afterwards.
    ASSERT_EQ(m.Lock(), 0u);
    m.Unlock();
  }
}

TEST(PlatformMutexThreads, LockWithoutCreateFailsAndDestroyIsIdempotent) {
  Mutex m;
  EXPECT_FALSE(m.Created());
  EXPECT_NE(m.Lock(), 0u);
  m.Destroy();
  ASSERT_EQ(m.Create(), 0u);
  EXPECT_TRUE(m.Created());
  m.Destroy();
  m.Destroy();
  EXPECT_FALSE(m.Created());
}

}  // namespace
}  // namespace obr::platform
