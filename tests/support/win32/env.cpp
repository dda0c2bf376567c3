// The system's environment block and the C runtime's copy are separate: both are set. The C
// runtime cannot hold an empty value, so "" removes the variable there.
#include <windows.h>

#include <cstdlib>

#include "support/env.h"
#include "support/temp_dir.h"

namespace obr::test {
namespace {

std::wstring Wide(const std::string& s) {
  const std::u16string u = Utf16(s);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

bool LookupEnv(const char* name, std::string* value) {
  const std::wstring wname = Wide(name);
  const DWORD need = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (need == 0) return false;
  std::wstring buf(need, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), need);
  if (n >= need) return false;
  *value = Utf8(std::u16string(buf.begin(), buf.begin() + n));
  return true;
}

void PutEnv(const char* name, const char* value) {
  ::SetEnvironmentVariableW(Wide(name).c_str(), value == nullptr ? nullptr : Wide(value).c_str());
  const std::string entry = std::string(name) + "=" + (value == nullptr ? "" : value);
  _putenv(entry.c_str());
}

}  // namespace obr::test
