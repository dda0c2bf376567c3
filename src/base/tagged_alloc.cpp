#include "base/tagged_alloc.h"

#include <atomic>
#include <cstdlib>

#include "base/alloc_fault.h"

namespace obr {
namespace {
// Allocations left before the injected failure; negative: no failure armed.
std::atomic<long> g_allocsBeforeFailure{-1};
}  // namespace

void* TaggedAlloc(std::size_t size, const char* /*tag*/, int /*line*/) {
  long left = g_allocsBeforeFailure.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (g_allocsBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 0) return nullptr;
      break;
    }
  }
  // malloc(0) may return null; a zero-size request is still a successful allocation here.
  return std::malloc(size ? size : 1);
}

void TaggedFree(void* p, const char* /*tag*/, int /*line*/) { std::free(p); }

void FailTaggedAllocAfter(long successes) {
  g_allocsBeforeFailure.store(successes, std::memory_order_relaxed);
}

void ClearTaggedAllocFailure() { g_allocsBeforeFailure.store(-1, std::memory_order_relaxed); }

}  // namespace obr
