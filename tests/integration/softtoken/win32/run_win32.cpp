#include <windows.h>

#include <cstdlib>

#include "../run.h"
#include "base/types.h"
#include "support/temp_dir.h"

namespace obr::sttest {
namespace {

std::wstring Wide(const std::string& s) {
  std::u16string u = test::Utf16(s);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

void SetEnv(const char* name, const std::string& value) {
  ::SetEnvironmentVariableW(Wide(name).c_str(), value.empty() ? nullptr : Wide(value).c_str());
  // The C runtime keeps an environment of its own for getenv, so it is updated too; "NAME=" with
  // nothing after it removes the variable.
  std::string entry = std::string(name) + "=" + value;
  _putenv(entry.c_str());
}

std::string ObrPath() {
  return test::Utf8(test::NativePath(std::string(OBR_TEST_STAGE_DIR) + "/obr.exe"));
}

int Run(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd = L"\"" + Wide(program) + L"\"";
  for (const auto& a : args) cmd += L" \"" + Wide(a) + L"\"";
  // Makes the NUL handle inheritable, without which the child could not use it as its output.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = nul;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  BOOL ok = ::CreateProcessW(Wide(program).c_str(), &cmd[0], nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &si, &pi);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!ok) return -1;
  ::CloseHandle(pi.hThread);
  // Stays -1 when the time passes and the child is terminated.
  int status = -1;
  if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    status = static_cast<int>(code);
  } else {
    ::TerminateProcess(pi.hProcess, 1);
  }
  ::CloseHandle(pi.hProcess);
  return status;
}

}  // namespace obr::sttest
