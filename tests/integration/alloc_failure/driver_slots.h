// Whether this platform lets the program's operator new reach the driver's allocations: only
// then can the driver's slots be made to fail their allocations from here.
#pragma once

namespace obr::test {
bool ReplacedNewReachesTheDriver();
void SetStoreVariable(const char* value);
}  // namespace obr::test
