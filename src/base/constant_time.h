// Comparison of secrets (PIN verifiers, authentication responses) whose time does not depend on
// where the inputs differ: every byte is read whatever the outcome.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr {
inline bool ConstantTimeEqual(const void* a, const void* b, std::size_t n) {
  const u8* x = static_cast<const u8*>(a);
  const u8* y = static_cast<const u8*>(b);
  u8 diff = 0;
  for (std::size_t i = 0; i < n; ++i) {
    diff = static_cast<u8>(diff | (x[i] ^ y[i]));
    // The compiler may not look into `diff` between the steps, so it cannot stop the loop at
    // the first difference.
    __asm__ __volatile__("" : "+r"(diff));
  }
  return diff == 0;
}
}  // namespace obr
