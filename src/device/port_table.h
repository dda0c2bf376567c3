// The port table: 32 PortRecords, one per port 1..32, and their per-port caches.
// (Defined by the device work; the core resets it through these two calls.)
#pragma once
#include "core/types.h"

namespace obr {
// Frees every port's cache block (the caller holds the cache mutex, or failed to take it).
void FreeAllPortCaches();
// Clears all 32 records to zero.
void ClearAllPortRecords();
}  // namespace obr
