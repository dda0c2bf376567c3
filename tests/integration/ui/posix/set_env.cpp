#include <cstdlib>

#include "../set_env.h"

namespace obr::test {
void SetProcessEnv(const char* name, const char* value) { setenv(name, value, 1); }
}  // namespace obr::test
