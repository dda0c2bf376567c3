#include <windows.h>

#include <cstdlib>

#include "../store_env.h"
#include "support/temp_dir.h"

namespace obr::test {

// Both the system's block and the C runtime's copy: the driver may read either.
void SetProcessEnv(const char* name, const std::string& value) {
  const std::u16string n = Utf16(name), v = Utf16(value);
  ::SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()),
                            value.empty() ? nullptr : reinterpret_cast<const wchar_t*>(v.c_str()));
  std::string entry = std::string(name) + "=" + value;
  _putenv(entry.c_str());
}

}  // namespace obr::test
