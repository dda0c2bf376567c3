// The steps that lower layers run on the lifecycle's behalf: the init gate's steps (settings,
// driver, scan, event thread) and the start-up loader's last step (the UI's PIN-name flag).
#pragma once
#include "core/init_gate.h"

namespace obr {
// The real steps of the init gate.
const GateSteps& DefaultGateSteps();
// Registers them and the loader's last step; run at attach.
void WireLifecycleSteps();
// The gate's reset: empties the settings and the port table (its caches are freed even when the
// cache mutex cannot be taken). The caller holds the library mutex.
void ResetLibraryState();
}  // namespace obr
