#include "base/tagged_alloc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/alloc_fault.h"

namespace obr {
namespace {
// Allocations left before the injected failure; negative: no failure armed.
std::atomic<long> g_allocsBeforeFailure{-1};

bool InjectedFailure() {
  long left = g_allocsBeforeFailure.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (g_allocsBeforeFailure.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
      return left == 0;
  }
  return false;
}

#ifndef NDEBUG
// Each block carries its record in front of it, linked into one ring of live blocks: adding and
// removing one is a few pointer stores under a lock held for nothing else. The record's size is
// a multiple of the strictest alignment, so the caller's part stays as aligned as malloc's.
struct alignas(std::max_align_t) Live {
  Live* prev;
  Live* next;
  const char* tag;
  int line;
  std::size_t size;
};

// constexpr-constructed: usable from the first allocation on, whatever the order of start-up.
std::mutex g_liveLock;
Live g_ring{&g_ring, &g_ring, nullptr, 0, 0};

void* Track(std::size_t size, const char* tag, int line) {
  if (size > static_cast<std::size_t>(-1) - sizeof(Live)) return nullptr;
  auto* rec = static_cast<Live*>(std::malloc(sizeof(Live) + size));
  if (rec == nullptr) return nullptr;
  rec->tag = tag;
  rec->line = line;
  rec->size = size;
  {
    std::lock_guard<std::mutex> hold(g_liveLock);
    rec->prev = g_ring.prev;
    rec->next = &g_ring;
    g_ring.prev->next = rec;
    g_ring.prev = rec;
  }
  return rec + 1;
}

void Untrack(void* p) {
  Live* rec = static_cast<Live*>(p) - 1;
  {
    std::lock_guard<std::mutex> hold(g_liveLock);
    rec->prev->next = rec->next;
    rec->next->prev = rec->prev;
  }
  std::free(rec);
}
#endif
}  // namespace

void* TaggedAlloc(std::size_t size, const char* tag, int line) {
  if (InjectedFailure()) return nullptr;
#ifndef NDEBUG
  return Track(size, tag, line);
#else
  (void)tag;
  (void)line;
  // malloc(0) may return null; a zero-size request is still a successful allocation here.
  return std::malloc(size ? size : 1);
#endif
}

void TaggedFree(void* p, const char* /*tag*/, int /*line*/) {
  if (p == nullptr) return;
#ifndef NDEBUG
  Untrack(p);
#else
  std::free(p);
#endif
}

std::size_t ReportTaggedLeaks(void (*write)(const char* line)) {
#ifndef NDEBUG
  std::lock_guard<std::mutex> hold(g_liveLock);
  std::size_t count = 0;
  for (const Live* rec = g_ring.next; rec != &g_ring; rec = rec->next) {
    ++count;
    if (write == nullptr) continue;
    char text[160];
    std::snprintf(text, sizeof text, "TaggedAlloc leak: %lu bytes from %s line %d",
                  static_cast<unsigned long>(rec->size),
                  rec->tag != nullptr ? rec->tag : "(no tag)", rec->line);
    write(text);
  }
  return count;
#else
  (void)write;
  return 0;
#endif
}

void FailTaggedAllocAfter(long successes) {
  g_allocsBeforeFailure.store(successes, std::memory_order_relaxed);
}

void ClearTaggedAllocFailure() { g_allocsBeforeFailure.store(-1, std::memory_order_relaxed); }

}  // namespace obr
