// Table slots that have no operation of their own in this library. Each stub is made from the slot's own
// function-pointer type, so its argument list is the compiler's, never written by hand: under
// __stdcall the callee removes its arguments, and a stub of the wrong arity would corrupt the
// caller's stack. A stub writes its entry and exit lines and answers RC_NOT_SUPPORTED.
//
//   list->ObrEnumApp = Pending<PFN_ObrEnumApp, "ObrEnumApp">;
//   list->ObrUIGetPin = PendingUi<PFN_ObrUIGetPin, "ObrUIGetPin">;
//
// The operation that is built replaces its stub in the table's fill.
#pragma once
#include <cstddef>

#include "core/api_call.h"

namespace obr {

// A string literal usable as a template argument (the slot's trace name).
template <std::size_t N>
struct SlotName {
  char text[N];
  constexpr SlotName(const char (&s)[N]) {  // NOLINT: implicit on purpose, from a literal
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

namespace pending_detail {
template <typename Fn, SlotName Name, bool Ui>
struct Stub;
template <typename... Args, SlotName Name, bool Ui>
struct Stub<OBR_U32(OBR_API*)(Args...), Name, Ui> {
  static OBR_U32 OBR_API Call(Args...) {
    if constexpr (Ui) {
      // UI operations answer untranslated and name the UI unit in their error lines.
      ApiCall call(Name.text, kUnitUi);
      return call.leave(RC_NOT_SUPPORTED);
    } else {
      ApiCall call(Name.text);
      return call.done(RC_NOT_SUPPORTED);
    }
  }
};
}  // namespace pending_detail

template <typename Fn, SlotName Name>
inline constexpr Fn Pending = &pending_detail::Stub<Fn, Name, false>::Call;
template <typename Fn, SlotName Name>
inline constexpr Fn PendingUi = &pending_detail::Stub<Fn, Name, true>::Call;

}  // namespace obr
