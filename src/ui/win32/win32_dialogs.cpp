// The Windows front end: the PIN dialog runs (pin_dialog.cpp), the device selection dialog, the
// progress note and the message boxes.
#include "ui/win32/win32_dialogs.h"

#include <atomic>
#include <cstring>

#include "ui/ui_params.h"
#include "ui/win32/pin_dialog.h"
#include "ui/win32/resource_ids.h"
#include "uimodel/ui_text.h"

namespace obr::win32ui {
namespace {

constexpr INT_PTR kChosen = 0;
constexpr INT_PTR kDismissed = 2;

struct SelectParams {
  ObrSelToken* token;
  const uimodel::DialogTexts* texts;
};

INT_PTR CALLBACK SelectProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      const auto& p = *reinterpret_cast<const SelectParams*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(p.token));
      SetWindowTextW(dialog, Wide(p.texts->title));
      SetDlgItemTextW(dialog, IDC_SELECT_PROMPT, Wide(p.texts->prompt));
      SetDlgItemTextW(dialog, IDOK, Wide(p.texts->ok));
      SetDlgItemTextW(dialog, IDCANCEL, Wide(p.texts->cancel));
      CenterWindow(dialog);
      const HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
      SetFocus(list);
      const u32 count = p.token->m_count < OBR_UI_SEL_MAX_ENTRIES ? p.token->m_count
                                                                  : OBR_UI_SEL_MAX_ENTRIES;
      for (u32 i = 0; i < count; ++i) {
        // The caller's name need not end within its 100 bytes.
        char name[OBR_UI_SEL_NAME_LEN + 1] = {};
        std::memcpy(name, p.token->m_szName[i], OBR_UI_SEL_NAME_LEN);
        SendMessageA(list, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(name));
      }
      SendMessageW(list, CB_SETCURSEL, 0, 0);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* token = reinterpret_cast<ObrSelToken*>(GetWindowLongPtrW(dialog, DWLP_USER));
        const LRESULT sel = SendDlgItemMessageW(dialog, IDC_DEVICE_LIST, CB_GETCURSEL, 0, 0);
        if (token && sel != CB_ERR) token->m_u4SelIndex = static_cast<u32>(sel);
        EndDialog(dialog, kChosen);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, kDismissed);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, kDismissed);
      return TRUE;
    default:
      return FALSE;
  }
}

std::atomic<HWND> g_note{nullptr};
HFONT g_noteFont = nullptr;

// The note's bitmap font has no Chinese characters; a Chinese text gets a TrueType face of the
// same height, which the system links to its CJK fonts.
void FontForText(HWND control, const wchar_t* text) {
  bool ascii = true;
  for (const wchar_t* p = text; *p; ++p) ascii = ascii && *p < 0x80;
  if (ascii) return;
  g_noteFont = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  if (g_noteFont) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(g_noteFont), FALSE);
}

INT_PTR CALLBACK NoteProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      g_note.store(dialog);
      FontForText(GetDlgItem(dialog, IDC_NOTE_TEXT), reinterpret_cast<const wchar_t*>(lParam));
      SetDlgItemTextW(dialog, IDC_NOTE_TEXT, reinterpret_cast<const wchar_t*>(lParam));
      CenterWindow(dialog);
      SetFocus(GetDlgItem(dialog, IDC_NOTE_TEXT));
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, kDismissed);
      return TRUE;
    case WM_DESTROY:
      g_note.store(nullptr);
      if (g_noteFont) DeleteObject(g_noteFont);
      g_noteFont = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

UINT StyleOf(MessageStyle style) {
  switch (style) {
    case MessageStyle::kRetryCancelError: return MB_RETRYCANCEL | MB_ICONERROR;
    case MessageStyle::kOkWarning: return MB_OK | MB_ICONWARNING;
    case MessageStyle::kOkErrorTopmost:
    case MessageStyle::kOkError:
    default: return MB_OK | MB_ICONERROR;
  }
}

}  // namespace

u32 Win32Dialogs::RunPinDialog(uimodel::PinEntryRecord& record, OBR_HWND owner) {
  uimodel::RandomSource& random = random_ ? *random_ : system_;
  PinDialogRun run(record, resources_, random);
  // As given: the anchor and the dialog fall back themselves when it names no window.
  run.owner = reinterpret_cast<HWND>(static_cast<UINT_PTR>(owner));
  return RunPinDialogOnce(run);
}

bool Win32Dialogs::SelectDevice(ObrSelToken& token, const uimodel::DialogTexts& texts) {
  SelectParams params{&token, &texts};
  SetLastError(0);
  const INT_PTR result =
      DialogBoxParamW(resources_, MAKEINTRESOURCEW(IDD_SELECT_DEVICE), OwnerWindow(token.m_hParent),
                      SelectProc, reinterpret_cast<LPARAM>(&params));
  if (result == kChosen) return true;
  // A dismissed dialog is no system error, whatever the dialog's own calls left behind; a
  // dialog that could not be shown keeps the system's reason.
  if (result == kDismissed) SetLastError(0);
  return false;
}

u32 Win32Dialogs::MessageBox(OBR_HWND owner, const std::u16string& text,
                             const std::u16string& caption, MessageStyle style) {
  const UIParams& p = UiParams();
  const int answer = UIMessageBox(OwnerWindow(owner), text, caption, StyleOf(style),
                                  uimodel::UiText(15, p.m_u4LangId, p.m_u4PinNameFlag),
                                  uimodel::UiText(16, p.m_u4LangId, p.m_u4PinNameFlag));
  switch (answer) {
    case IDOK: return kAnswerOk;
    case IDRETRY: return kAnswerRetry;
    case IDCANCEL: return kAnswerCancel;
    default: return kAnswerNotShown;
  }
}

u32 Win32Dialogs::ShowInfo(const std::u16string& text, OBR_HWND owner) {
  SetLastError(0);
  const INT_PTR result =
      DialogBoxParamW(resources_, MAKEINTRESOURCEW(IDD_PROGRESS_NOTE), OwnerWindow(owner), NoteProc,
                      reinterpret_cast<LPARAM>(Wide(text)));
  if (result != -1) return 0;
  const DWORD error = GetLastError();
  return error != 0 ? error : RC_DIALOG_CANCELLED;
}

void Win32Dialogs::CloseInfo() {
  const HWND note = g_note.load();
  if (note != nullptr) SendMessageW(note, WM_CLOSE, 0, 0);
}

void InstallWin32Dialogs(HINSTANCE module) {
  static Win32Dialogs dialogs(module);
  SetUiFrontEnd(&dialogs);
}

}  // namespace obr::win32ui
