#include "core/init_gate.h"

#include <atomic>

#include "core/context.h"
#include "core/driver.h"
#include "core/trace.h"

namespace obr {

namespace {

std::atomic<const GateSteps*> g_steps{nullptr};

constexpr const char* kGateName = "AssertObrionInit";

// The steps after the reset, in order; a failure names the line where it was detected.
u32 RunSteps(const GateSteps& steps, long* line) {
  if (u32 rc = steps.loadSettings()) {
    *line = __LINE__;
    return rc;
  }
  if (u32 rc = steps.initDriver()) {
    *line = __LINE__;
    return rc;
  }
  if (u32 rc = steps.scanDevices()) {
    *line = __LINE__;
    return rc;
  }
  if (u32 rc = steps.startEventThread()) {
    *line = __LINE__;
    return rc;
  }
  return 0;
}

}  // namespace

void SetGateSteps(const GateSteps* steps) { g_steps.store(steps, std::memory_order_release); }

u32 AssertObrionInit() {
  LibraryContext& ctx = Ctx();
  if (ctx.initialised.load(std::memory_order_acquire) == 1) return 0;

  const GateSteps* wired = g_steps.load(std::memory_order_acquire);
  if (!wired) return RC_NOT_SUPPORTED;
  const GateSteps& steps = *wired;
  TraceEnter(kGateName);
  u32 rc = LockObrLib();
  long line = 0;
  const bool locked = rc == 0;
  // Whether this attempt is the one that brings the driver library in; see the failure path.
  bool driverWasLoaded = true;
  if (!locked) {
    line = __LINE__;
  } else {
    if (ctx.initialised.load(std::memory_order_acquire) == 1) {
      UnlockObrLib();  // another thread finished first
      TraceLeave(kGateName, 0);
      return 0;
    }
    if (steps.reset) steps.reset();
    driverWasLoaded = DriverLoaded();
    rc = RunSteps(steps, &line);
    if (rc == 0) {
      ctx.initialised.store(1, std::memory_order_release);
      UnlockObrLib();
      TraceLeave(kGateName, 0);
      return 0;
    }
  }

  TraceError("err", kUnitAux, line);
  TraceValue("lresult", rc);
  steps.stopEventThread();
  if (locked && steps.releaseFailedDriver) steps.releaseFailedDriver(driverWasLoaded);
  if (locked) UnlockObrLib();  // a failed wait did not make us the owner
  TraceLeave(kGateName, rc);
  return rc;
}

}  // namespace obr
