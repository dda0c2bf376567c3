// Under Wine: a store whose security descriptor shows another owner or a DACL that lets Everyone
// write is refused. Wine derives both from the Unix owner and mode (another owner reads as
// S-1-5-7, mode 0777 as an Everyone entry), so the cases chown and chmod the store through a Unix
// shell, which needs root; they are skipped with a message otherwise, and on Windows itself.
#include <windows.h>

#include <cstdio>
#include <string>

#include "../harness.h"

namespace obr::sttest {
namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);

std::wstring Wide(const std::string& s) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// The Unix name of a Windows path; empty when this is not Wine.
std::string UnixName(const std::string& path) {
  auto fn = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (fn == nullptr) return std::string();
  wchar_t full[MAX_PATH * 4];
  DWORD n = ::GetFullPathNameW(Wide(path).c_str(), MAX_PATH * 4, full, nullptr);
  if (n == 0 || n >= MAX_PATH * 4) return std::string();
  char* name = fn(full);
  if (name == nullptr) return std::string();
  std::string out = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs `script` in the Unix shell and waits until it has run. Wine starts Unix programs but
// does not track them (the process handle is signalled at once and no exit status comes back),
// so the script's last step makes the file `done`, which this waits for.
bool Shell(const std::string& script, const std::string& done) {
  ::DeleteFileW(Wide(done).c_str());
  std::wstring cmd = L"/bin/sh -c \"" + Wide(script + "; : > '" + UnixName(done) + "'") + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  for (int i = 0; i < 6000 && !Exists(done); ++i) ::Sleep(10);
  return Exists(done);
}

class SoftTokenStoreTrustWine : public SoftTokenTest {
 protected:
  void SetUp() override {
    SoftTokenTest::SetUp();
    unixStore_ = UnixName(store_);
    if (unixStore_.empty()) GTEST_SKIP() << "not under Wine: the owner and DACL cases need Wine's Unix side";
    // Root is told by a file the shell makes: no exit status comes back.
    done_ = test::Utf8(tmp_->File(u"done"));
    const std::string mark = test::Utf8(tmp_->File(u"root"));
    ASSERT_TRUE(Shell("[ $(id -u) = 0 ] && : > '" + UnixName(mark) + "'", done_));
    if (!Exists(mark)) {
      std::printf("skipped: needs root under Wine to chown and chmod the store\n");
      GTEST_SKIP() << "needs root under Wine to chown and chmod the store";
    }
  }
  std::string Problem() {
    char text[2048] = {};
    u32 len = sizeof text;
    EXPECT_EQ(C().StoreProblem(nullptr, text, &len), SAR_OK);
    return text;
  }
  bool Run(const std::string& script) { return Shell(script, done_); }
  std::string unixStore_, done_;
};

TEST_F(SoftTokenStoreTrustWine, AStoreOfAnotherOwnerOrWritableByEveryoneIsRefused) {
  struct Case {
    const char* why;
    const char* command;
    const char* reason;
  } cases[] = {
      {"owned by another user", "chown 65534:65534", "is owned by another user"},
      {"writable by everyone", "chmod 0777", "is writable by Everyone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Create("KeyA");
    ASSERT_EQ(Problem(), "");
    ASSERT_TRUE(Run(std::string(c.command) + " '" + unixStore_ + "'"));
    const std::string problem = Problem();
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_NE(problem.find(store_), std::string::npos) << problem;
    u32 count = 0, size = 0, hDev = 0;
    EXPECT_EQ(C().List(nullptr, nullptr, &count), SAR_FILEERR);
    EXPECT_EQ(T().EnumDev(1, nullptr, &size), SAR_FILEERR);
    EXPECT_EQ(T().ConnectDev("KeyA", &hDev), SAR_FILEERR);
    ASSERT_TRUE(Run("chown 0:0 '" + unixStore_ + "' && chmod 0700 '" + unixStore_ + "'"));
    EXPECT_EQ(Problem(), "") << "the store as it was";
    EXPECT_EQ(C().Delete(nullptr, "KeyA"), SAR_OK);
  }
}

}  // namespace
}  // namespace obr::sttest
