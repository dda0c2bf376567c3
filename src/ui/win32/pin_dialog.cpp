// The PIN dialog's two threads. The caller's thread shows the anchor, an invisible modal dialog,
// so that the caller's windows behave as under any modal dialog; the dialog thread owns the PIN
// dialog and routes every keystroke itself: characters go to the dialog procedure and never to
// an edit control, and the edits (subclassed to refuse text from anywhere else: paste, undo, the
// context menu) only ever show asterisks.
#include "ui/win32/pin_dialog.h"

#include <new>
#include <vector>

#include "base/secure_wipe.h"
#include "ui/ui_params.h"
#include "ui/win32/hook_blocker.h"
#include "ui/win32/resource_ids.h"
#include "uimodel/decoy_queue.h"
#include "uimodel/ui_text.h"

namespace obr::win32ui {
namespace {

constexpr UINT_PTR kDecoyTimer = 11;
constexpr UINT kDecoyPeriodMs = 200;
constexpr int kAnchorWaits = 10;
constexpr DWORD kAnchorWaitMs = 50;
constexpr u32 kPeriodKey = 190;  // VK_OEM_PERIOD: the pending key of "."
constexpr u32 kGraveKey = 191;   // the pending key of "`"

std::vector<PinDialogRun*> g_active;

PinDialogRun* RunOf(HWND dialog) {
  return reinterpret_cast<PinDialogRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// ---- the edits: text only from the dialog ---------------------------------------------------

// The keys an edit may act on itself: they move the caret or the selection among the
// asterisks. Every other key down is refused, since the edit acts on some of them without a
// message that could be refused on its own (Ctrl+V and Shift+Insert paste, Ctrl+X cuts, Ctrl+Z
// undoes).
bool MovesCaret(WPARAM vk) {
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_SHIFT:
    case VK_CONTROL:
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK MaskedEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_USERDATA));
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!MovesCaret(wParam)) return 0;
      return CallWindowProcW(previous, edit, msg, wParam, lParam);
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_IME_CHAR:
    case WM_PASTE:
    case WM_CUT:
    case WM_COPY:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return 0;
    default:
      return CallWindowProcW(previous, edit, msg, wParam, lParam);
  }
}

void MaskEdit(HWND edit) {
  const LONG_PTR previous = GetWindowLongPtrW(edit, GWLP_WNDPROC);
  SetWindowLongPtrW(edit, GWLP_USERDATA, previous);
  SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MaskedEditProc));
}

// ---- the anchor -----------------------------------------------------------------------------

constexpr INT_PTR kAnchorOk = 0;
constexpr INT_PTR kAnchorCancel = 2;

INT_PTR CALLBACK AnchorProc(HWND anchor, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* run = reinterpret_cast<PinDialogRun*>(GetWindowLongPtrW(anchor, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(anchor, DWLP_USER, lParam);
      run = reinterpret_cast<PinDialogRun*>(lParam);
      CenterWindow(anchor);
      ShowWindow(anchor, SW_HIDE);
      run->anchorOpened = true;
      run->anchor.store(anchor);
      return FALSE;
    case WM_WINDOWPOSCHANGING: {  // never shown, whatever the modal loop asks
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      pos->flags &= ~SWP_SHOWWINDOW;
      return TRUE;
    }
    case WM_PAINT:
      ShowWindow(anchor, SW_HIDE);
      ValidateRect(anchor, nullptr);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) return FALSE;
      if (run) run->anchor.store(nullptr);
      EndDialog(anchor, LOWORD(wParam) == IDOK ? kAnchorOk : kAnchorCancel);
      return TRUE;
    case WM_CLOSE:
      if (run) run->anchor.store(nullptr);
      EndDialog(anchor, kAnchorCancel);
      return TRUE;
    default:
      return FALSE;
  }
}

void CancelAnchor(PinDialogRun& run) {
  const HWND anchor = run.anchor.load();
  if (anchor != nullptr) PostMessageW(anchor, WM_COMMAND, IDCANCEL, 0);
}

// ---- the PIN dialog procedure ---------------------------------------------------------------

void SetTexts(PinDialogRun& run) {
  const UIParams& p = UiParams();
  const uimodel::PinEntryRecord& r = run.record;
  const uimodel::DialogTexts t = uimodel::PinDialogTexts(
      r.m_u4DialogId, r.m_u4PinType, r.m_u4LangId, p.m_u4PinNameFlag, p.m_u4MinPinLen,
      p.m_u4MaxPinLen);
  const HWND d = run.dialog;
  SetWindowTextW(d, Wide(t.title));
  SetDlgItemTextW(d, r.m_u4DialogId == IDD_PIN_FIRST_CHANGE ? IDC_EXPLANATION : IDC_PROMPT,
                  Wide(t.prompt));
  SetDlgItemTextW(d, IDC_LABEL1, Wide(t.labels[0]));
  SetDlgItemTextW(d, IDC_LABEL2, Wide(t.labels[1]));
  SetDlgItemTextW(d, IDC_LABEL3, Wide(t.labels[2]));
  SetDlgItemTextW(d, IDOK, Wide(t.ok));
  SetDlgItemTextW(d, IDCANCEL, Wide(t.cancel));
}

void OpenPinDialog(HWND dialog, PinDialogRun& run) {
  run.dialog = dialog;
  const int editIds[3] = {IDC_EDIT1, IDC_EDIT2, IDC_EDIT3};
  for (u32 i = 0; i < 3; ++i) {
    run.edits[i] = i < run.record.m_u4EditCount ? GetDlgItem(dialog, editIds[i]) : nullptr;
    if (run.edits[i] == nullptr) continue;
    SendMessageW(run.edits[i], EM_SETLIMITTEXT, run.record.FieldLimit(), 0);
    MaskEdit(run.edits[i]);
  }
  run.ok = GetDlgItem(dialog, IDOK);
  run.cancel = GetDlgItem(dialog, IDCANCEL);
  run.keyboardButton = GetDlgItem(dialog, IDC_KEYBOARD_BUTTON);
  uimodel::PinDialogDecoys().Clean();
  SetTexts(run);
  CenterWindow(dialog);
  ShowWindow(dialog, SW_HIDE);
  // Shown and hidden once, so that the layout and the shuffle are fixed for this run.
  ToggleSoftKeyboard(run, 1, POINT{});
  ToggleSoftKeyboard(run, 2, POINT{});
  ShowWindow(dialog, SW_SHOW);
  if (run.edits[0]) ::SetFocus(run.edits[0]);
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(dialog);
  InvalidateRect(dialog, nullptr, TRUE);
  SetTimer(dialog, kDecoyTimer, kDecoyPeriodMs, nullptr);
  InstallHookBlocker();
}

void EndPinDialog(HWND dialog, PinDialogRun& run, bool confirmed) {
  run.record.m_bConfirmed = confirmed ? 1 : 0;
  KillTimer(dialog, kDecoyTimer);
  RemoveHookBlocker();
  ShowWindow(dialog, SW_HIDE);
  run.record.m_bClosed = 1;
}

bool DecoyInjector(const std::vector<uimodel::DecoyEntry>& decoys) {
  std::vector<INPUT> inputs;
  const DWORD now = GetTickCount();
  for (const uimodel::DecoyEntry& e : decoys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = e.code;
    in.ki.time = now;
    inputs.push_back(in);
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
         inputs.size();
}

void OnTimer(PinDialogRun& run) {
  const uimodel::Focus f = run.FocusNow();
  const bool inEdit = f == uimodel::Focus::kEdit1 || f == uimodel::Focus::kEdit2 ||
                      f == uimodel::Focus::kEdit3;
  if (GetActiveWindow() == run.dialog && inEdit) {
    uimodel::PinDialogDecoys().Setup(run.random, DecoyInjector);
  } else {
    uimodel::PinDialogDecoys().Clean();
  }
}

INT_PTR CALLBACK PinDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    OpenPinDialog(dialog, *reinterpret_cast<PinDialogRun*>(lParam));
    return FALSE;  // the focus is set
  }
  PinDialogRun* run = RunOf(dialog);
  if (run == nullptr) return FALSE;
  uimodel::PinEntryRecord& r = run->record;
  const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        EndPinDialog(dialog, *run, true);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndPinDialog(dialog, *run, false);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndPinDialog(dialog, *run, false);
      return TRUE;
    case WM_MOVE:
      if (run->owner) InvalidateRect(run->owner, nullptr, TRUE);
      return FALSE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        OutputDebugStringA("WA_INACTIVE\n");
        uimodel::PinDialogDecoys().Clean();
      }
      return FALSE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      if (r.m_bKeyboardVisible) PaintSoftKeyboard(*run, dc);
      EndPaint(dialog, &ps);
      return TRUE;
    }
    case WM_KEYDOWN:
      uimodel::OnPinKeyDown(r, *run, run->FocusNow(), static_cast<u32>(wParam));
      return TRUE;
    case WM_CHAR:
      uimodel::OnPinChar(r, *run, run->FocusNow(), static_cast<u32>(wParam));
      return TRUE;
    case WM_KEYUP:
      uimodel::OnPinKeyUp(r, *run, static_cast<u32>(wParam));
      return TRUE;
    case WM_TIMER:
      if (wParam == kDecoyTimer) OnTimer(*run);
      return TRUE;
    case WM_MOUSEMOVE:
      TrackMouse(*run, pt);
      return TRUE;
    case WM_SETCURSOR: {  // asked before every move: without an answer the arrow would return
      if (LOWORD(lParam) != HTCLIENT) return FALSE;
      POINT at{};
      GetCursorPos(&at);
      ScreenToClient(dialog, &at);
      if (!SetKeyboardCursor(*run, at)) return FALSE;
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a quick second click on a key is a press like any other
      ToggleSoftKeyboard(*run, 0, pt);
      return TRUE;
    case WM_LBUTTONUP:
      if (r.m_bKeyboardVisible && r.m_pKeyUnderMouse) {
        r.m_pKeyUnderMouse->highlight = 0;
        run->Repaint();
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- the dialog thread ----------------------------------------------------------------------

bool IsRoutedTarget(const PinDialogRun& run, HWND target) {
  return target == run.dialog || target == run.ok || target == run.cancel ||
         (target != nullptr &&
          (target == run.edits[0] || target == run.edits[1] || target == run.edits[2]));
}

bool IsDigitOrLetter(WPARAM ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

void TranslateAndDispatch(const MSG& msg) {
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

// One key down or key up of the loop.
void RouteKey(PinDialogRun& run, MSG& msg) {
  const bool down = msg.message == WM_KEYDOWN;
  const u32 vk = static_cast<u32>(msg.wParam);
  if (uimodel::PinDialogDecoys().Claims(vk, down)) return;
  if (vk == VK_F1 || vk == VK_F10) return;
  if (!IsRoutedTarget(run, msg.hwnd)) return TranslateAndDispatch(msg);
  if (vk == VK_TAB || vk == VK_RETURN || vk == VK_SHIFT || vk == VK_CAPITAL || vk == VK_DELETE) {
    SendMessageW(run.dialog, msg.message, msg.wParam, msg.lParam);
    return;
  }
  if (!down) {
    if (vk >= 32 && vk <= 127) {
      SendMessageW(run.dialog, WM_KEYUP, msg.wParam, msg.lParam);
      run.pendingPunct = 0;
    } else if (run.pendingPunct != 0) {
      SendMessageW(run.dialog, WM_KEYUP, run.pendingPunct, msg.lParam);
    }
  }
  TranslateAndDispatch(msg);
}

void RouteChar(PinDialogRun& run, const MSG& msg) {
  SendMessageW(run.dialog, WM_CHAR, msg.wParam, msg.lParam);
  if (!IsDigitOrLetter(msg.wParam)) {
    run.pendingPunct = msg.wParam == '.'   ? kPeriodKey
                       : msg.wParam == '`' ? kGraveKey
                                           : static_cast<u32>(msg.wParam);
  }
}

void MessageLoop(PinDialogRun& run) {
  MSG msg;
  while (RunListed(&run) && !run.record.m_bClosed) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    switch (msg.message) {
      case WM_QUIT: return;
      case WM_HELP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP: break;
      case WM_KEYDOWN:
      case WM_KEYUP: RouteKey(run, msg); break;
      case WM_CHAR: RouteChar(run, msg); break;
      default:
        if (!IsDialogMessageW(run.dialog, &msg)) TranslateAndDispatch(msg);
        break;
    }
    WipeSecret(&msg, sizeof msg);  // a character is a piece of the PIN
  }
}

HWND CreatePinDialog(PinDialogRun& run, HWND owner) {
  return CreateDialogParamW(run.resources, MAKEINTRESOURCEW(run.record.m_u4DialogId), owner,
                            PinDialogProc, reinterpret_cast<LPARAM>(&run));
}

DWORD WINAPI PinDialogThread(void* param) {
  auto& run = *static_cast<PinDialogRun*>(param);
  HWND anchor = nullptr;
  for (int i = 0; i < kAnchorWaits && (anchor = run.anchor.load()) == nullptr; ++i) {
    Sleep(kAnchorWaitMs);
  }
  if (anchor == nullptr) {
    run.record.m_bConfirmed = 0;
    return RC_DIALOG_CANCELLED;
  }
  ShowWindow(anchor, SW_HIDE);
  InstallHookBlocker();
  HWND dialog = CreatePinDialog(run, run.owner);
  if (dialog == nullptr) {
    run.owner = FindProcessWindow();
    dialog = CreatePinDialog(run, run.owner);
  }
  if (dialog == nullptr) {
    run.owner = nullptr;
    dialog = CreatePinDialog(run, nullptr);
  }
  if (dialog == nullptr) {
    CancelAnchor(run);
    RemoveHookBlocker();
    if (run.owner) InvalidateRect(run.owner, nullptr, TRUE);
    return RC_DIALOG_CANCELLED;
  }
  run.shown = true;
  EnableWindow(dialog, TRUE);
  ShowWindow(anchor, SW_HIDE);
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
  if (!ListRun(&run)) {
    CancelAnchor(run);
    DestroyWindow(dialog);
    RemoveHookBlocker();
    return RC_DIALOG_CANCELLED;
  }
  MessageLoop(run);
  CancelAnchor(run);
  DestroyWindow(dialog);
  run.dialog = nullptr;
  RemoveHookBlocker();
  return run.record.m_bConfirmed && RunListed(&run) ? 0 : RC_DIALOG_CANCELLED;
}

}  // namespace

// ---- the run's view for the model -----------------------------------------------------------

uimodel::Focus PinDialogRun::FocusOf(HWND w) const {
  using uimodel::Focus;
  if (w == nullptr) return Focus::kNone;
  if (w == edits[0]) return Focus::kEdit1;
  if (w == edits[1]) return Focus::kEdit2;
  if (w == edits[2]) return Focus::kEdit3;
  if (w == ok) return Focus::kOk;
  if (w == cancel) return Focus::kCancel;
  return Focus::kOther;
}

RECT PinDialogRun::KeyboardRect() const {
  const uimodel::Rect& k = record.m_rcKeyboard;
  return RECT{k.left, k.top, k.right + 1, k.bottom + 1};
}

void PinDialogRun::GetSelection(u32 field, i32* start, i32* end) {
  DWORD s = 0, e = 0;
  if (field < 3 && edits[field]) {
    SendMessageW(edits[field], EM_GETSEL, reinterpret_cast<WPARAM>(&s),
                 reinterpret_cast<LPARAM>(&e));
  }
  *start = static_cast<i32>(s);
  *end = static_cast<i32>(e);
}

void PinDialogRun::ShowMasked(u32 field, u32 count, u32 caret) {
  if (field >= 3 || edits[field] == nullptr) return;
  const std::wstring stars(count, L'*');
  SetWindowTextW(edits[field], stars.c_str());
  SendMessageW(edits[field], EM_SETSEL, caret, caret);
}

void PinDialogRun::SetFocus(uimodel::Focus control) {
  using uimodel::Focus;
  HWND target = nullptr;
  switch (control) {
    case Focus::kEdit1: target = edits[0]; break;
    case Focus::kEdit2: target = edits[1]; break;
    case Focus::kEdit3: target = edits[2]; break;
    case Focus::kOk: target = ok; break;
    case Focus::kCancel: target = cancel; break;
    default: break;
  }
  if (target) ::SetFocus(target);
}

void PinDialogRun::SendCommand(bool confirm) {
  SendMessageW(dialog, WM_COMMAND, confirm ? IDOK : IDCANCEL, 0);
}

bool PinDialogRun::CapsLockOn() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

void PinDialogRun::ToggleCapsLock() {
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_CAPITAL;
  in[0].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  in[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

void PinDialogRun::Repaint() {
  if (dialog == nullptr) return;
  if (record.m_bKeyboardVisible) {
    const RECT rc = KeyboardRect();
    InvalidateRect(dialog, &rc, FALSE);
  }
}

// ---- the list of open runs ------------------------------------------------------------------

bool ListRun(PinDialogRun* run) {
  try {
    if (g_active.size() == g_active.capacity()) g_active.reserve(g_active.size() + 10);
    g_active.push_back(run);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void UnlistRun(PinDialogRun* run) {
  for (auto it = g_active.begin(); it != g_active.end(); ++it) {
    if (*it == run) {
      g_active.erase(it);
      return;
    }
  }
}

bool RunListed(const PinDialogRun* run) {
  for (const PinDialogRun* r : g_active) {
    if (r == run) return true;
  }
  return false;
}

const uimodel::PinEntryRecord* ActivePinRecord() {
  return g_active.empty() ? nullptr : &g_active.back()->record;
}

u32 RunPinDialogOnce(PinDialogRun& run) {
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, PinDialogThread, &run, 0, &threadId);
  if (thread == nullptr) return RC_DIALOG_CANCELLED;
  const LPCWSTR anchorId = MAKEINTRESOURCEW(IDD_ANCHOR);
  const LPARAM param = reinterpret_cast<LPARAM>(&run);
  // An owner that names no window fails the dialog with 0, any other failure with -1: whether
  // the anchor opened tells them from its own results.
  DialogBoxParamW(run.resources, anchorId, run.owner, AnchorProc, param);
  if (!run.anchorOpened) DialogBoxParamW(run.resources, anchorId, nullptr, AnchorProc, param);
  WaitForSingleObject(thread, INFINITE);
  UnlistRun(&run);
  DWORD exitCode = RC_DIALOG_CANCELLED;
  const bool read = GetExitCodeThread(thread, &exitCode) != 0;
  CloseHandle(thread);
  if (!read || exitCode != 0) run.record.m_bConfirmed = 0;
  return run.shown ? 0 : RC_DIALOG_CANCELLED;
}

}  // namespace obr::win32ui
