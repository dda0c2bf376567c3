// The frame of every main-table entry point: the entry line at construction, value lines, the
// error line with the source unit and line of a failing step, and the exit line with the
// translated result. An operation then reads as its own steps only:
//
//   ApiCall call("ObrGetRand");
//   call.value("u4Port", u4Port);
//   if (!pu1Rand || u4RandLen == 0) return call.fail(RC_BAD_ARGUMENT, __LINE__);
//   ...
//   return call.done(rc);
#pragma once
#include "core/result.h"
#include "core/trace.h"

namespace obr {

class ApiCall {
 public:
  explicit ApiCall(const char* name, const char* unit = kUnitApi) : name_(name), unit_(unit) {
    TraceEnter(name_);
  }
  ApiCall(const ApiCall&) = delete;
  ApiCall& operator=(const ApiCall&) = delete;

  void value(const char* label, u32 v) const { TraceValue(label, v); }
  void msg(const char* text) const { TraceMsg(text); }
  // Error line and "lresult" for a failing step, without leaving.
  void error(u32 rc, long line) const {
    TraceError("err", unit_, line);
    TraceValue("lresult", rc);
  }
  // Error line, "lresult", then the exit line with the translated result.
  u32 fail(u32 rc, long line) const {
    error(rc, line);
    return done(rc);
  }
  // Exit line with the translated result, which is returned.
  u32 done(u32 rc) const {
    const u32 out = TranslateDriverCode(rc, 0);
    TraceLeave(name_, out);
    return out;
  }
  // Exit line with a result that is already final (PIN codes carrying retries, untranslated
  // results).
  u32 leave(u32 rc) const {
    TraceLeave(name_, rc);
    return rc;
  }

 private:
  const char* name_;
  const char* unit_;
};

}  // namespace obr
