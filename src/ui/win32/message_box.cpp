// The message boxes of the UI and the small window helpers.
//
// The box's button captions follow the UI language, not the system's: a CBT hook sees the box's
// first activation and sets them. The hook is installed for the calling thread only, the thread
// that owns the box, so it relabels the same box without loading the library into every other
// GUI process of the desktop as a system-wide hook would.
#include "ui/win32/win32_ui.h"

namespace obr::win32ui {
namespace {

// The relabelling in flight on this thread (one box at a time per thread).
struct Relabel {
  HHOOK hook = nullptr;
  const wchar_t* ok = nullptr;
  const wchar_t* cancel = nullptr;
};
thread_local Relabel t_relabel;

LRESULT CALLBACK RelabelHook(int code, WPARAM wParam, LPARAM lParam) {
  const HHOOK hook = t_relabel.hook;
  if (code == HCBT_ACTIVATE && hook != nullptr) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    if (GetDlgItem(box, IDOK)) SetDlgItemTextW(box, IDOK, t_relabel.ok);
    if (GetDlgItem(box, IDRETRY)) SetDlgItemTextW(box, IDRETRY, t_relabel.ok);
    if (GetDlgItem(box, IDCANCEL)) SetDlgItemTextW(box, IDCANCEL, t_relabel.cancel);
    UnhookWindowsHookEx(hook);
    t_relabel.hook = nullptr;
    return 0;
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

BOOL CALLBACK FirstOfProcess(HWND window, LPARAM found) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

void CenterWindow(HWND window) {
  RECT rc;
  if (!GetWindowRect(window, &rc)) return;
  // The full-screen work area: the screen less the task bar and a caption.
  const int x = (GetSystemMetrics(SM_CXFULLSCREEN) - (rc.right - rc.left)) / 2;
  const int y = (GetSystemMetrics(SM_CYFULLSCREEN) - (rc.bottom - rc.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND FindProcessWindow() {
  HWND found = nullptr;
  EnumWindows(FirstOfProcess, reinterpret_cast<LPARAM>(&found));
  return found;
}

int UIMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                 UINT style, const std::u16string& okText, const std::u16string& cancelText) {
  t_relabel.ok = Wide(okText);
  t_relabel.cancel = Wide(cancelText);
  t_relabel.hook = SetWindowsHookExW(WH_CBT, RelabelHook, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(owner, Wide(text), Wide(caption), style | MB_TOPMOST);
  if (t_relabel.hook != nullptr) {  // the box never activated
    UnhookWindowsHookEx(t_relabel.hook);
    t_relabel.hook = nullptr;
  }
  return answer;
}

}  // namespace obr::win32ui
