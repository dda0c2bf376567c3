// Fault injection for TaggedAlloc, so that tests can show what each caller does when memory is
// exhausted. Production code never arms it.
#pragma once

namespace obr {
// The next `successes` allocations succeed and the one after fails; later ones succeed again.
void FailTaggedAllocAfter(long successes);
void ClearTaggedAllocFailure();
}  // namespace obr
