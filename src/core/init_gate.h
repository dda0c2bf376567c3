// The lazy initialisation gate run by ObrEnumDev, ObrLockDev and ObrWaitForDevEvent.
#pragma once
#include "core/types.h"

namespace obr {

// 0 when the library is (now) initialised, otherwise the untranslated code of the failing step.
u32 AssertObrionInit();

// The steps the gate runs after resetting the settings and the port table. The library uses the
// real ones; unit tests that link the core may replace them to reach the gate on its own.
struct GateSteps {
  u32 (*loadSettings)();
  u32 (*initDriver)();
  u32 (*scanDevices)();
  u32 (*startEventThread)();
  u32 (*stopEventThread)();
};
const GateSteps& DefaultGateSteps();
// Null restores the defaults. Not for use while another thread is inside the gate.
void SetGateStepsForTest(const GateSteps* steps);

}  // namespace obr
