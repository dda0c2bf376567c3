#include <cstdlib>

#include "../driver_slots.h"

namespace obr::test {
// ELF binds the driver's references to operator new to the first definition in the process:
// the program's.
bool ReplacedNewReachesTheDriver() { return true; }
void SetStoreVariable(const char* value) { ::setenv("OBR_TOKEN_STORE", value, 1); }
}  // namespace obr::test
