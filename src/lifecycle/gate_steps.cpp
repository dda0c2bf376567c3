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
  static const GateSteps steps{LoadStartupSettings, InitGMAPI,         ScanPresentDevices,
                               StartObrEventThread, StopObrEventThread, ResetLibraryState,
                               ReleaseFailedDriver};
  return steps;
}

void WireLifecycleSteps() {
  SetGateSteps(&DefaultGateSteps());
  SetSettingsLoadedHook(PassPinNameFlag);
}

}  // namespace obr
