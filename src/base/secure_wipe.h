// The one wipe of secret bytes (PINs, keys, plaintexts, key schedules) in the tree. The stores
// cannot be removed as dead: after the memset, an empty assembler statement that takes the
// pointer and clobbers memory tells the compiler the bytes may still be read (libsodium's
// sodium_memzero uses the same barrier).
#pragma once
#include <cstddef>
#include <cstring>

namespace obr {
inline void WipeSecret(void* p, std::size_t n) {
  if (!p || n == 0) return;
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}
}  // namespace obr
