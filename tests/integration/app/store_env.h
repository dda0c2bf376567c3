// Sets a variable of this process's environment (empty: removes it), seen by the software token
// driver the library loads.
#pragma once
#include <string>

namespace obr::test {
void SetProcessEnv(const char* name, const std::string& value);
}  // namespace obr::test
