// A wipe of secret bytes (key schedules, private-key numbers) that the compiler cannot remove as
// a dead store.
#pragma once
#include <cstddef>

namespace obr {
inline void WipeSecret(void* p, std::size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}
}  // namespace obr
