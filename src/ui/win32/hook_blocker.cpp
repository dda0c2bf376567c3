#include "ui/win32/hook_blocker.h"

namespace obr::win32ui {
namespace {
HHOOK g_blocker = nullptr;
}

bool HookBlockerStops(WPARAM hookType, DWORD installerThread, DWORD ownThread) {
  switch (hookType) {
    case WH_KEYBOARD:
    case WH_GETMESSAGE:
    case WH_MOUSE:
    case WH_DEBUG: return installerThread != ownThread;
    default: return false;
  }
}

LRESULT CALLBACK HookBlockerProc(int code, WPARAM hookType, LPARAM info) {
  if (code == HC_ACTION && info != 0) {
    const auto* hook = reinterpret_cast<const DEBUGHOOKINFO*>(info);
    if (HookBlockerStops(hookType, hook->idThreadInstaller, GetCurrentThreadId())) return 1;
  }
  return CallNextHookEx(g_blocker, code, hookType, info);
}

bool InstallHookBlocker() {
  if (g_blocker == nullptr) {
    g_blocker = SetWindowsHookExW(WH_DEBUG, HookBlockerProc, nullptr, GetCurrentThreadId());
  }
  return g_blocker != nullptr;
}

void RemoveHookBlocker() {
  if (g_blocker == nullptr) return;
  UnhookWindowsHookEx(g_blocker);
  g_blocker = nullptr;
}

bool HookBlockerInstalled() { return g_blocker != nullptr; }

}  // namespace obr::win32ui
