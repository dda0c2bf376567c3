#include <cstdlib>

#include "../set_env.h"

namespace obr::test {
void SetProcessEnv(const char* name, const char* value) { _putenv_s(name, value); }
}  // namespace obr::test
