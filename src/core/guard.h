// The traced form of the catching frame (base/frame_guard.h) that every table slot of the layers
// from core up is handed out as:
//
//   list->ObrEnumDev = Guarded<&ObrEnumDev>;
//   list->ObrUIGetPin = GuardedUi<&ObrUIGetPin>;
//
// A caught exception leaves an error line and "lresult" RC_NO_MEMORY in the trace, under the
// unit of the slot's table; the operation's own exit line is not written.
#pragma once
#include "base/frame_guard.h"
#include "core/trace.h"

namespace obr {

namespace guard_detail {

// The trace writers compose in fixed buffers, but nothing they might throw may leave a handler.
template <const char* const* Unit>
void TraceCaught() noexcept {
  try {
    TraceError("err", *Unit, 0);
    TraceValue("lresult", RC_NO_MEMORY);
  } catch (...) {
  }
}

}  // namespace guard_detail

template <auto Op>
inline constexpr auto Guarded = frame_detail::FrameOf<Op, &guard_detail::TraceCaught<&kUnitApi>>;

// A step of the library's own that the caller runs as if it could not fail by throwing (an init
// gate step, whose failure path must run): the same answer and error line as a slot's frame.
template <u32 (*Step)()>
u32 GuardedStep() noexcept {
  try {
    return Step();
  } catch (...) {
    guard_detail::TraceCaught<&kUnitApi>();
    return RC_NO_MEMORY;
  }
}
template <auto Op>
inline constexpr auto GuardedUi = frame_detail::FrameOf<Op, &guard_detail::TraceCaught<&kUnitUi>>;

}  // namespace obr
