// The hook blocker of the PIN dialogs. Wine installs debug hooks but never calls them, so its
// decisions are checked by calling its procedure with the records the system would pass, beside
// the bookkeeping of its install and removal.
#include <gtest/gtest.h>

#include <set>

#include "ui/win32/hook_blocker.h"

namespace obr {
namespace {

TEST(HookBlocker, StopsOtherThreadsInputHooksOnly) {
  ASSERT_FALSE(win32ui::HookBlockerInstalled());
  ASSERT_TRUE(win32ui::InstallHookBlocker());
  ASSERT_TRUE(win32ui::InstallHookBlocker()) << "a second install keeps the first";
  const DWORD own = GetCurrentThreadId();
  const DWORD foreign = own + 4;
  // Every hook kind, installed by this thread and by another: only the other thread's
  // keyboard, message-retrieval, mouse and debug hooks are stopped (1); the rest go on to the
  // next hook, which answers 0 here.
  const std::set<int> stopped = {WH_KEYBOARD, WH_GETMESSAGE, WH_MOUSE, WH_DEBUG};
  for (int kind = WH_MIN; kind <= WH_MAX; ++kind) {
    for (const DWORD installer : {own, foreign}) {
      DEBUGHOOKINFO info{};
      info.idThread = own;
      info.idThreadInstaller = installer;
      const LRESULT expected = installer == foreign && stopped.count(kind) ? 1 : 0;
      EXPECT_EQ(win32ui::HookBlockerProc(HC_ACTION, static_cast<WPARAM>(kind),
                                         reinterpret_cast<LPARAM>(&info)),
                expected)
          << "hook kind " << kind << (installer == own ? " own" : " foreign");
    }
  }
  // A negative code goes on unexamined, as every hook must let it.
  DEBUGHOOKINFO info{};
  info.idThreadInstaller = foreign;
  EXPECT_EQ(win32ui::HookBlockerProc(-1, WH_KEYBOARD, reinterpret_cast<LPARAM>(&info)), 0);
  win32ui::RemoveHookBlocker();
  EXPECT_FALSE(win32ui::HookBlockerInstalled());
  win32ui::RemoveHookBlocker();  // twice: nothing left to remove
}

}  // namespace
}  // namespace obr
