#include <windows.h>

#include <cstdlib>
#include <string>

#include "../driver_slots.h"

namespace obr::test {
// A DLL's operator new is the one it was linked with; the program's replacement stays the
// program's own.
bool ReplacedNewReachesTheDriver() { return false; }
void SetStoreVariable(const char* value) {
  ::SetEnvironmentVariableA("OBR_TOKEN_STORE", value);
  _putenv_s("OBR_TOKEN_STORE", value);
}
}  // namespace obr::test
