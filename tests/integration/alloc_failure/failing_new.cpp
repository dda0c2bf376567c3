#include "failing_new.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace obr::test {
namespace {

std::atomic<long> g_countdown{0};  // 0: disarmed
std::atomic<bool> g_failed{false};

// True when this allocation is the one that is to fail.
bool ThisOneFails() {
  long left = g_countdown.load(std::memory_order_relaxed);
  while (left > 0) {
    if (g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 1) {
        g_failed.store(true, std::memory_order_relaxed);
        return true;
      }
      return false;
    }
  }
  return false;
}

void* Allocate(std::size_t n) {
  if (ThisOneFails()) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

// Over-aligned blocks keep the start of their allocation just below themselves.
void* AllocateAligned(std::size_t n, std::align_val_t a) {
  const std::size_t align = static_cast<std::size_t>(a);
  void* raw = Allocate(n + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  at = (at + align - 1) / align * align;
  reinterpret_cast<void**>(at)[-1] = raw;
  return reinterpret_cast<void*>(at);
}

void FreeAligned(void* p) {
  if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

template <typename Fn, typename... A>
void* OrThrow(Fn fn, A... a) {
  void* p = fn(a...);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void FailAllocation(long n) {
  g_failed.store(false, std::memory_order_relaxed);
  g_countdown.store(n, std::memory_order_relaxed);
}

bool StopFailing() {
  g_countdown.store(0, std::memory_order_relaxed);
  return g_failed.load(std::memory_order_relaxed);
}

}  // namespace obr::test

using obr::test::Allocate;
using obr::test::AllocateAligned;
using obr::test::FreeAligned;
using obr::test::OrThrow;

void* operator new(std::size_t n) { return OrThrow(Allocate, n); }
void* operator new[](std::size_t n) { return OrThrow(Allocate, n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return OrThrow(AllocateAligned, n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return OrThrow(AllocateAligned, n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
