#include <cstdlib>

#include "../store_env.h"

namespace obr::test {

void SetProcessEnv(const char* name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
}

}  // namespace obr::test
