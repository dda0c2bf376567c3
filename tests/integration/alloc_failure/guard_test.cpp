// The library's catching frame, around stand-in operations: whatever they throw, the slot answers
// RC_NO_MEMORY and the exception goes no further.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/frame_guard.h"
#include "core/guard.h"
#include "failing_new.h"

namespace obr {
namespace {

int g_calls = 0;

OBR_U32 OBR_API Allocates(OBR_U32 count, OBR_U32* out) {
  ++g_calls;
  std::vector<std::string> names(count, std::string(64, 'x'));
  *out = static_cast<OBR_U32>(names.size());
  return RC_OK;
}

OBR_U32 OBR_API Throws(const char* what) {
  ++g_calls;
  throw std::runtime_error(what);
}

u32 ThrowingStep() { throw std::logic_error("step"); }

OBR_U32 OBR_API CannotThrow(OBR_U32 a, OBR_U32 b) noexcept { return a + b; }

TEST(GuardedSlot, AnAllocationFailureAnywhereInTheOperationIsNoMemory) {
  using Slot = OBR_U32(OBR_API*)(OBR_U32, OBR_U32*);
  for (Slot slot : {Slot{Guarded<&Allocates>}, Slot{GuardedUi<&Allocates>},
                    Slot{GuardedQuiet<&Allocates>}}) {
    OBR_U32 got = 0;
    long n = 1;
    for (;; ++n) {
      test::FailAllocation(n);
      const OBR_U32 rc = slot(3, &got);
      if (!test::StopFailing()) {
        EXPECT_EQ(rc, RC_OK);
        break;
      }
      EXPECT_EQ(rc, RC_NO_MEMORY) << "allocation " << n;
      ASSERT_LT(n, 100);
    }
    EXPECT_EQ(got, 3u);
    EXPECT_GT(n, 1) << "the operation allocates, so some allocation failed first";
  }
}

TEST(GuardedSlot, AnyOtherExceptionIsNoMemoryToo) {
  g_calls = 0;
  EXPECT_EQ(Guarded<&Throws>("a"), RC_NO_MEMORY);
  EXPECT_EQ(GuardedQuiet<&Throws>("b"), RC_NO_MEMORY);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(GuardedStep<&ThrowingStep>(), RC_NO_MEMORY) << "a gate step fails instead";
  // A noexcept operation has the same frame and answers as itself.
  OBR_U32(OBR_API * plain)(OBR_U32, OBR_U32) = Guarded<&CannotThrow>;
  EXPECT_EQ(plain(2, 3), 5u);
}

}  // namespace
}  // namespace obr
