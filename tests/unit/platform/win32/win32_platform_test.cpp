// What only the Windows platform layer promises.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/platform.h"

namespace obr::platform {
namespace {

// Compares the platform layer with direct Windows calls: the module path it reports, and the
// forced end of a thread that does not return by itself. The path test also expects the test
// program to be named unit_platform.exe.
TEST(PlatformWin32, OwnPathIsTheExecutable) {
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ASSERT_GT(n, 0u);
  wchar16 buf[MAX_PATH];
  const std::size_t units = OwnModulePath(buf, MAX_PATH);
  const std::u16string own(buf, units);
  EXPECT_EQ(own, std::u16string(reinterpret_cast<const char16_t*>(exe), n));
  EXPECT_TRUE(own.ends_with(u"\\unit_platform.exe"));
  EXPECT_EQ(PathSeparator(), u'\\');
}

u32 SpinForever(void* p) {
  static_cast<std::atomic<bool>*>(p)->store(true);
  for (;;) SleepMs(5);
}

TEST(PlatformWin32, ForcedTerminationEndsTheThread) {
  std::atomic<bool> started{false};
  ThreadHandle t = nullptr;
  ASSERT_EQ(StartThread(&t, &SpinForever, &started), 0u);
  while (!started.load()) SleepMs(1);
  EXPECT_TRUE(ThreadActive(t));
  // SpinForever has no way out of its loop, so this call is what ends it; 22 becomes the exit code
  // read back below.
  EXPECT_TRUE(TerminateThreadForcibly(t, 22));
  EXPECT_TRUE(WaitThread(t, 30000));
  EXPECT_FALSE(ThreadActive(t));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(static_cast<HANDLE>(t), &code));
  EXPECT_EQ(code, 22u);
  // The handle is closed last because GetExitCodeThread still needs it.
  CloseThread(t);
}

}  // namespace
}  // namespace obr::platform
