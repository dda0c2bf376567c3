/*
 * Holds a short text that threads can read without a lock during replacement: Store makes a
 * sequence counter odd while it writes, and Load retries until the counter is even and unchanged
 * around its copy.
 */
#include "device/atomic_name.h"

#include <cstring>

#include "base/ascii.h"

namespace obr {
bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ascii::ToLower(*a) != ascii::ToLower(*b)) return false;
    if (*a == 0) return true;
  }
}

void AtomicName::Store(const char* text) {
  u32 packed[kWords] = {};
  if (text != nullptr) {
    // Longer text is cut to kBytes - 1 bytes; null stores an empty name.
    std::size_t n = 0;
    while (n < kBytes - 1 && text[n] != 0) ++n;
    std::memcpy(packed, text, n);
  }
  // The increment is not one atomic step, so calls to Store must not overlap.
  const u32 s = seq_.load(std::memory_order_relaxed);
  seq_.store(s + 1, std::memory_order_relaxed);
  // Readers that see any of the new words must also see the odd counter.
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t i = 0; i < kWords; ++i) words_[i].store(packed[i], std::memory_order_relaxed);
  seq_.store(s + 2, std::memory_order_release);
}

std::size_t AtomicName::Load(char out[kBytes]) const {
  u32 packed[kWords];
  for (;;) {
    const u32 before = seq_.load(std::memory_order_acquire);
    if (before & 1u) continue;
    for (std::size_t i = 0; i < kWords; ++i) packed[i] = words_[i].load(std::memory_order_relaxed);
    // Keeps the word loads ahead of the second counter read; otherwise a torn copy could pass the
    // check.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq_.load(std::memory_order_relaxed) == before) break;
  }
  std::memcpy(out, packed, kBytes);
  out[kBytes - 1] = 0;
  return std::strlen(out);
}

bool AtomicName::Empty() const {
  char copy[kBytes];
  return Load(copy) == 0;
}

bool AtomicName::EqualsNoCase(const char* text) const {
  char copy[kBytes];
  Load(copy);
  return EqualNoCase(copy, text);
}

}  // namespace obr
