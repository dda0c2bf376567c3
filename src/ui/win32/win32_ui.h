// Common ground of the Windows dialogs: <windows.h> without the macros that clash with our own
// names, the conversions between the catalogue's UTF-16 text and the wide API, and the helpers
// every dialog uses.
#pragma once
#include <windows.h>
#ifdef MessageBox
#undef MessageBox
#endif

#include <string>

#include "base/types.h"
#include "obrion/obr_ui.h"

namespace obr::win32ui {

inline const wchar_t* Wide(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// A window handle from a caller's 32-bit field; null when it names no window, so that a stale
// or invented handle never becomes an owner.
inline HWND OwnerWindow(OBR_HWND h) {
  HWND w = reinterpret_cast<HWND>(static_cast<UINT_PTR>(h));
  return w != nullptr && IsWindow(w) ? w : nullptr;
}

// Moves `window` (without resizing, activating or changing its z-order) to the centre of the
// full-screen work area.
void CenterWindow(HWND window);
// The first top-level window of this process, or null.
HWND FindProcessWindow();

// A message box with `style` plus MB_TOPMOST whose Retry and OK buttons read `okText` and whose
// Cancel button reads `cancelText`: a CBT hook on this thread relabels them when the box
// activates and removes itself. Returns the box's answer (0 when it could not be shown).
int UIMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                 UINT style, const std::u16string& okText, const std::u16string& cancelText);

}  // namespace obr::win32ui
