#include "lifecycle/gate_steps.h"

#include "config/startup_settings.h"
#include "core/context.h"
#include "core/driver.h"
#include "core/guard.h"
#include "device/monitor.h"
#include "device/port_table.h"
#include "lifecycle/driver_loader.h"
#include "ui/ui_params.h"

namespace obr {

namespace {

void ResetPortTable() {
  {
    CacheLock lock;
    FreeAllPortCaches();
  }
  ClearAllPortRecords();
}

// A driver library the failed attempt loaded is unloaded again, so that a file replaced on disk
// is loaded afresh by the next attempt (Windows would not even let it be replaced while loaded).
// Never while an event thread may still run in it: one the stop could only leave behind, or one
// of an earlier initialisation (after slot 51 the driver was already loaded and stays). The port
// table goes with the driver, so no operation reaches handles of an unloaded library.
void ReleaseFailedDriver(bool driverWasLoaded) {
  if (!driverWasLoaded && DriverLoaded() && !EventThreadMayStillRun()) {
    FinalGMAPI();
    ResetPortTable();
  }
}

// The loader's last step: the PIN-name flag (item 11) goes to the UI; its result does not matter.
// Through the UI frame like a table slot: a gate step must not throw.
void PassPinNameFlag(const StartupSettings& settings) {
  GuardedUi<&ObrSetPinNameFlag>(settings.pinNameFlag);
}

}  // namespace

void ResetLibraryState() {
  ResetStartupSettings();
  ResetPortTable();
}

const GateSteps& DefaultGateSteps() {
  // The steps read the configuration through its table's operations, load the driver and
  // start a thread: an exception in any of them becomes a failed step, so the gate's own
  // failure path (stop the thread, let go of the driver) still runs.
  static const GateSteps steps{GuardedStep<LoadStartupSettings>, GuardedStep<InitGMAPI>,
                               GuardedStep<ScanPresentDevices>,  GuardedStep<StartObrEventThread>,
                               GuardedStep<StopObrEventThread>,  ResetLibraryState,
                               ReleaseFailedDriver};
  return steps;
}

void WireLifecycleSteps() {
  SetGateSteps(&DefaultGateSteps());
  SetSettingsLoadedHook(PassPinNameFlag);
}

}  // namespace obr
