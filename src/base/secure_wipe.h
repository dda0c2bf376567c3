// The one wipe of secret bytes (PINs, keys, plaintexts, key schedules) in the tree. The stores
// cannot be removed as dead: an empty assembler statement that takes the pointer and clobbers
// memory tells the compiler the bytes may still be read (libsodium's sodium_memzero uses the same
// barrier).
//
// Below 256 bytes the wipe is a run of 8-byte stores, each followed by that barrier, which also
// keeps the compiler from turning the run back into a memset: for a context of a hundred bytes it
// emits a string store (rep stos), whose start-up alone costs about as much as the whole run and
// was a seventh of a short digest through a handle. Larger areas (key tables) go to the C
// library's memset, through a pointer the compiler cannot see through, so that it neither
// inlines a string store nor reasons about sizes on paths that never run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace obr {
inline void* (*const volatile kWipeMemset)(void*, int, std::size_t) = std::memset;

inline void WipeSecret(void* p, std::size_t n) {
  if (!p || n == 0) return;
  auto* b = static_cast<unsigned char*>(p);
  if (n >= 256) {
    kWipeMemset(b, 0, n);
  } else {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t zero = 0;
      std::memcpy(b + i, &zero, 8);
      __asm__ __volatile__("" : : "r"(b) : "memory");
    }
    for (; i < n; ++i) {
      b[i] = 0;
      __asm__ __volatile__("" : : "r"(b) : "memory");
    }
  }
  __asm__ __volatile__("" : : "r"(p) : "memory");
}
}  // namespace obr
