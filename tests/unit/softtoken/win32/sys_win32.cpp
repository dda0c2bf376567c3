/*
 * Changes and reads the environment and runs this program again as a child process, converting
 * between UTF-8 and the system's UTF-16 text. Start keeps the process handle in handle_; Wait and
 * Kill close it and set the field to -1, which marks that no child is held. The destructor goes
 * through Kill.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "../sys.h"

namespace obr::sttest {
namespace {

// The first call measures and the second fills. An empty string is handled apart because the
// conversion fails for a length of 0.
std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

std::string Narrow(const wchar_t* w, std::size_t n) {
  if (n == 0) return std::string();
  int len = ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), &s[0], len, nullptr, nullptr);
  return s;
}

}  // namespace

void SetEnv(const char* name, const std::string& value) {
  std::wstring wname = Wide(name);
  ::SetEnvironmentVariableW(wname.c_str(), value.empty() ? nullptr : Wide(value).c_str());
  // The C runtime keeps an environment of its own; an entry that ends in the equals sign, such as
  // HOME=, removes the variable there.
  std::string entry = std::string(name) + "=" + value;
  _putenv(entry.c_str());
}

std::string GetEnv(const char* name) {
  wchar_t buf[2048];
  DWORD n = ::GetEnvironmentVariableW(Wide(name).c_str(), buf, 2048);
  // On success n leaves out the terminator; for a value that does not fit it is the size needed,
  // so from 2048 on buf holds no usable text.
  if (n == 0 || n >= 2048) return std::string();
  return Narrow(buf, n);
}

Child::~Child() { Kill(); }

bool Child::Start(const std::string& test) {
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  std::wstring cmd = L"\"" + std::wstring(self, n) + L"\" --gtest_filter=" + Wide(test) +
                     L" --gtest_also_run_disabled_tests";
  // TRUE makes the handle inheritable, without which the child could not use NUL as its output.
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
  BOOL ok = ::CreateProcessW(self, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!ok) return false;
  ::CloseHandle(pi.hThread);
  handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
  return true;
}

int Child::Wait(std::uint32_t timeoutMs) {
  if (handle_ == -1) return -1;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (::WaitForSingleObject(h, timeoutMs) != WAIT_OBJECT_0) {
    Kill();
    return -1;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(h, &code);
  ::CloseHandle(h);
  handle_ = -1;
  return code == 0xDEAD ? -1 : static_cast<int>(code);
}

// TerminateProcess returns before the process is gone, so the wait is what guarantees that the
// child has ended when Kill returns.
void Child::Kill() {
  if (handle_ == -1) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  ::TerminateProcess(h, 0xDEAD);
  ::WaitForSingleObject(h, INFINITE);
  ::CloseHandle(h);
  handle_ = -1;
}

}  // namespace obr::sttest
