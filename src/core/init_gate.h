// The lazy initialisation gate run by ObrEnumDev, ObrLockDev and ObrWaitForDevEvent.
#pragma once
#include "base/types.h"

namespace obr {

// 0 when the library is (now) initialised, otherwise the untranslated code of the failing step.
u32 AssertObrionInit();

// The steps the gate runs under the library mutex. They belong to the layers above (settings,
// driver, devices); the lifecycle layer wires the real ones in at attach (lifecycle/gate_steps.h),
// and unit tests may put stand-ins in their place to reach the gate on its own.
struct GateSteps {
  u32 (*loadSettings)();
  u32 (*initDriver)();
  u32 (*scanDevices)();
  u32 (*startEventThread)();
  u32 (*stopEventThread)();
  // Before the steps: empties the settings and the port table. Null: nothing to reset.
  void (*reset)() = nullptr;
  // After a failed attempt, with the library mutex held: lets go of a driver library this
  // attempt loaded (`driverWasLoaded` tells whether one was loaded before it). Null: keep it.
  void (*releaseFailedDriver)(bool driverWasLoaded) = nullptr;
};
// The steps in effect; a gate without steps (nothing wired) fails with RC_NOT_SUPPORTED.
// Not for use while another thread is inside the gate.
void SetGateSteps(const GateSteps* steps);
inline void SetGateStepsForTest(const GateSteps* steps) { SetGateSteps(steps); }

}  // namespace obr
