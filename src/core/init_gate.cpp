#include "core/init_gate.h"

#include <atomic>

#include "config/startup_settings.h"
#include "core/context.h"
#include "core/driver.h"
#include "core/trace.h"
#include "device/monitor.h"
#include "device/port_table.h"

namespace obr {

namespace {

std::atomic<const GateSteps*> g_testSteps{nullptr};

const GateSteps& CurrentSteps() {
  const GateSteps* steps = g_testSteps.load(std::memory_order_acquire);
  return steps ? *steps : DefaultGateSteps();
}

// Empties the port table and its caches. The caller holds the library mutex; the cache blocks
// are freed even when the cache mutex could not be taken.
void ResetPortTable() {
  {
    CacheLock lock;
    FreeAllPortCaches();
  }
  ClearAllPortRecords();
}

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

const GateSteps& DefaultGateSteps() {
  static const GateSteps steps{LoadStartupSettings, InitGMAPI, ScanPresentDevices,
                               StartObrEventThread, StopObrEventThread};
  return steps;
}

void SetGateStepsForTest(const GateSteps* steps) {
  g_testSteps.store(steps, std::memory_order_release);
}

u32 AssertObrionInit() {
  LibraryContext& ctx = Ctx();
  if (ctx.initialised.load(std::memory_order_acquire) == 1) return 0;

  const GateSteps& steps = CurrentSteps();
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
    ResetStartupSettings();
    ResetPortTable();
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
  // A driver library this attempt loaded is unloaded again, so that a file replaced on disk is
  // loaded afresh by the next attempt (Windows would not even let it be replaced while loaded).
  // Never while an event thread may still run in it: one the stop could only leave behind, or
  // one of an earlier initialisation (after slot 51 the driver was already loaded and stays).
  // The port table goes with the driver, so no operation reaches handles of an unloaded library.
  if (locked && !driverWasLoaded && DriverLoaded() && !EventThreadMayStillRun()) {
    FinalGMAPI();
    ResetPortTable();
  }
  if (locked) UnlockObrLib();  // a failed wait did not make us the owner
  TraceLeave(kGateName, rc);
  return rc;
}

}  // namespace obr
