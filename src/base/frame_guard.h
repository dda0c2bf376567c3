// The catching frame of a C entry point: a C host calls a table slot through a plain function
// pointer (under __stdcall on Windows), and a C++ exception leaving the slot would unwind into a
// frame that knows no unwinding. The frame is made from the operation's own function type, so
// its arguments are the compiler's, never written by hand.
//
// An exception of any kind (in practice std::bad_alloc: the operations throw nothing on purpose)
// becomes RC_NO_MEMORY, the code a host already handles as "memory exhausted". The operation's
// frame objects have unwound by then: its mutexes are released and its buffers freed.
//
// The layers above core use the traced form, core/guard.h `Guarded`; the tables below it (aux)
// and the configuration table, which traces nothing, use `GuardedQuiet`.
#pragma once
#include <type_traits>

#include "obrion/obr_result.h"
#include "obrion/obr_types.h"

namespace obr {

namespace frame_detail {

inline void Silent() noexcept {}

template <auto Op, auto OnCaught, typename Fn>
struct Frame;
template <auto Op, auto OnCaught, typename R, typename... Args>
struct Frame<Op, OnCaught, R(OBR_API*)(Args...)> {
  static R OBR_API Call(Args... args) noexcept {
    try {
      return Op(args...);
    } catch (...) {
      OnCaught();  // noexcept: a failure to report must not escape the handler
      return static_cast<R>(RC_NO_MEMORY);
    }
  }
};
// An operation declared noexcept gets the same frame; the slot's pointer type drops the noexcept.
template <auto Op, auto OnCaught, typename R, typename... Args>
struct Frame<Op, OnCaught, R(OBR_API*)(Args...) noexcept>
    : Frame<Op, OnCaught, R(OBR_API*)(Args...)> {};

// The frame of `Op`, a function or a constant function pointer (such as a pending stub).
template <auto Op, auto OnCaught>
inline constexpr auto FrameOf = &Frame<Op, OnCaught, std::remove_cv_t<decltype(Op)>>::Call;

}  // namespace frame_detail

// The slot of `Op` that answers RC_NO_MEMORY for an exception and reports nothing.
template <auto Op>
inline constexpr auto GuardedQuiet = frame_detail::FrameOf<Op, &frame_detail::Silent>;

}  // namespace obr
