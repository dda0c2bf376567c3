// The seam between the UI operations and the dialogs that show them. The operations own the
// rules (which texts, which checks, what is returned); a front end only shows: one run of a PIN
// dialog, the selection dialog, message boxes and the progress note. The Win32 and Linux dialogs
// implement it; tests put their own in place.
//
// Without a front end (none registered) nothing can be shown, and every built-in operation
// answers as when its dialog cannot be created: the PIN operations RC_DIALOG_CANCELLED, the
// selection RC_NO_FREE_PORT (nothing chosen), the message operations "the box could not be
// shown" (0), ObrUIShowInfo RC_NOT_SUPPORTED (it would otherwise wait for a note that never
// opens); ObrUICloseInfo answers 0.
#pragma once
#include <string>

#include "base/types.h"
#include "obrion/obr_ui.h"
#include "uimodel/pin_entry.h"

namespace obr {

enum class MessageStyle {
  kOkError,           // OK, error icon
  kRetryCancelError,  // Retry and Cancel, error icon
  kOkWarning,         // OK, warning icon
  kOkErrorTopmost,    // OK, error icon, topmost (the remaining-attempts warning)
};

// Message box answers.
inline constexpr u32 kAnswerNotShown = 0;
inline constexpr u32 kAnswerOk = 1;
inline constexpr u32 kAnswerCancel = 2;
inline constexpr u32 kAnswerRetry = 4;

class UiFrontEnd {
 public:
  virtual ~UiFrontEnd() = default;
  // One run of the PIN dialog of `record` (dialog ID, PIN type, language and limits set, the
  // buffers empty), owned by `owner`. Returns 0 when the run ended by OK or Cancel, with the
  // record's confirmed flag telling which and its buffers filled; otherwise the dialog could not
  // be shown (RC_DIALOG_CANCELLED).
  virtual u32 RunPinDialog(uimodel::PinEntryRecord& record, OBR_HWND owner) = 0;
  // The selection dialog: true when it ended with OK, m_u4SelIndex then set to the entry chosen.
  virtual bool SelectDevice(ObrSelToken& token, const uimodel::DialogTexts& texts) = 0;
  // A message box with the OK, Retry and Cancel captions of the current language; kAnswer*.
  virtual u32 MessageBox(OBR_HWND owner, const std::u16string& text,
                         const std::u16string& caption, MessageStyle style) = 0;
  // The progress note: returns 0 once it is closed (by CloseInfo from another thread, or by the
  // user), or the error that kept it from opening.
  virtual u32 ShowInfo(const std::u16string& text, OBR_HWND owner) = 0;
  virtual void CloseInfo() = 0;
};

// The front end the built-in operations use; null: none. Set before the UI is used (at attach by
// the platform's dialogs, or by a test); not locked, like the rest of the UI state.
void SetUiFrontEnd(UiFrontEnd* frontEnd);
UiFrontEnd* CurrentUiFrontEnd();

}  // namespace obr
