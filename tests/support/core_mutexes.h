// For unit tests that link the library's code directly: no process attach has run, so the
// library and cache mutexes are made here, once, before the first test needs them.
#pragma once
#include <gtest/gtest.h>

#include "core/context.h"

namespace obr::test {

inline void EnsureLibraryMutexes() {
  if (!Ctx().libMutex.Created()) {
    ASSERT_EQ(CreateObrLibMutex(), 0u);
  }
  if (!Ctx().cacheMutex.Created()) {
    ASSERT_EQ(CreateCacheMutex(), 0u);
  }
}

}  // namespace obr::test
