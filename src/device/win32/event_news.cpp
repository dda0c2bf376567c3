#include <windows.h>

#include <atomic>

#include "device/event_signal.h"

namespace obr {
namespace {

// The waiters sleep on a condition variable and test the generation under its lock, and the
// publisher moves the generation under that lock before it wakes them, so a move between a
// waiter's scan and its sleep is always seen. (std::atomic's wait has no operating-system wait
// under it in this runtime: its own table of condition variables lost a wake-up now and then,
// leaving a blocked caller asleep with the event published.)
//
// Trivially destructible and zero-initialised (SRWLOCK_INIT and CONDITION_VARIABLE_INIT are all
// zeros): usable by a waiting host thread or a late event thread while the module's static
// destructors run.
struct News {
  SRWLOCK lock;
  CONDITION_VARIABLE moved;
  std::atomic<u32> generation;
};
constinit News g_news{SRWLOCK_INIT, CONDITION_VARIABLE_INIT, {0}};

}  // namespace

u32 EventGeneration() { return g_news.generation.load(std::memory_order_acquire); }

void WakeEventWaiters() {
  AcquireSRWLockExclusive(&g_news.lock);
  g_news.generation.fetch_add(1, std::memory_order_acq_rel);
  ReleaseSRWLockExclusive(&g_news.lock);
  WakeAllConditionVariable(&g_news.moved);
}

void WaitForNews(u32 seen) {
  AcquireSRWLockExclusive(&g_news.lock);
  while (g_news.generation.load(std::memory_order_acquire) == seen) {
    SleepConditionVariableSRW(&g_news.moved, &g_news.lock, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&g_news.lock);
}

}  // namespace obr
