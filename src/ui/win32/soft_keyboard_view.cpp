// The soft keyboard's window side: showing it below the dialog (the window grows to hold it),
// painting it off screen in one copy, and the mouse. Where the keys lie and what a click types
// is the model's (uimodel/soft_keyboard.h, uimodel/pin_entry.h).
#include <algorithm>

#include "ui/win32/pin_dialog.h"
#include "uimodel/soft_keyboard.h"

namespace obr::win32ui {
namespace {

using uimodel::kKeyCount;
using uimodel::SoftKey;

constexpr DWORD kPressedColour = 0x0078B400;  // RGB(120, 180, 0) as a DIB pixel (0x00RRGGBB)
constexpr DWORD kBlack = 0x00000000;
constexpr DWORD kPureBlue = 0x000000FF;

RECT ClientRectOf(HWND dialog, HWND child) {
  RECT rc{};
  GetWindowRect(child, &rc);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

void ShiftEdits(PinDialogRun& run, int dx) {
  if (dx == 0) return;
  for (HWND edit : run.edits) {
    if (edit == nullptr) continue;
    const RECT rc = ClientRectOf(run.dialog, edit);
    SetWindowPos(edit, nullptr, rc.left + dx, rc.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void ClearHighlights(uimodel::PinEntryRecord& r) {
  for (SoftKey& k : r.m_keys) k.highlight = 0;
}

// Grows the window and lays the keys out below the fields; false when the keys could not be
// shuffled: a keyboard in its plain order would tell by the place of each click what it typed.
bool Show(PinDialogRun& run) {
  uimodel::PinEntryRecord& r = run.record;
  RECT w{};
  GetWindowRect(run.dialog, &w);
  r.m_iSavedWidth = w.right - w.left;
  r.m_iSavedHeight = w.bottom - w.top;
  const uimodel::KeyboardShowPlan plan =
      uimodel::PlanKeyboardShow(uimodel::Rect{w.left, w.top, w.right, w.bottom});
  r.m_iEditShift = plan.editShift;
  ShiftEdits(run, plan.editShift);
  SetWindowPos(run.dialog, nullptr, 0, 0, plan.window.right - plan.window.left,
               plan.window.bottom - plan.window.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  POINT corners[2] = {{plan.keyboard.left, plan.keyboard.top},
                      {plan.keyboard.right, plan.keyboard.bottom}};
  ScreenToClient(run.dialog, &corners[0]);
  ScreenToClient(run.dialog, &corners[1]);
  r.m_rcKeyboard = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  uimodel::LayoutSoftKeyboard(r.m_rcKeyboard, r.m_keys);
  if (!r.m_bKeyboardShuffled) {
    if (!uimodel::ShuffleSoftKeyboard(r.m_keys, run.random)) {
      OutputDebugStringA("soft keyboard: no random source, the keyboard stays hidden\n");
      return false;
    }
    r.m_bKeyboardShuffled = 1;
  }
  return true;
}

void Hide(PinDialogRun& run) {
  uimodel::PinEntryRecord& r = run.record;
  SetWindowPos(run.dialog, nullptr, 0, 0, r.m_iSavedWidth, r.m_iSavedHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShiftEdits(run, -r.m_iEditShift);
  r.m_iEditShift = 0;
  ClearHighlights(r);
}

bool OnButton(const PinDialogRun& run, POINT pt) {
  if (run.keyboardButton == nullptr) return false;
  const RECT rc = ClientRectOf(run.dialog, run.keyboardButton);
  return PtInRect(&rc, pt) != 0;
}

bool OnKeyboard(const PinDialogRun& run, POINT pt) {
  const uimodel::Rect& k = run.record.m_rcKeyboard;
  return run.record.m_bKeyboardVisible && pt.x >= k.left && pt.x <= k.right && pt.y >= k.top &&
         pt.y <= k.bottom;
}

// Every pixel of `cell` that is neither black nor pure blue turns the pressed colour.
void Recolour(DWORD* pixels, int width, int height, const RECT& cell) {
  for (int y = cell.top; y < cell.bottom && y < height; ++y) {
    if (y < 0) continue;
    for (int x = cell.left; x < cell.right && x < width; ++x) {
      if (x < 0) continue;
      DWORD& p = pixels[y * width + x];
      const DWORD rgb = p & 0x00FFFFFF;
      if (rgb != kBlack && rgb != kPureBlue) p = kPressedColour;
    }
  }
}

void DrawKey(PinDialogRun& run, HDC mem, HDC bitmaps, const SoftKey& key, const RECT& cell,
             bool capsOn) {
  RECT rc = cell;
  if (key.highlight) {
    DrawEdge(mem, &rc, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(mem, &rc, GetSysColorBrush(COLOR_3DLIGHT));
  } else {
    DrawEdge(mem, &rc, EDGE_RAISED, BF_RECT | BF_ADJUST);
  }
  if (key.bitmap != 0) {
    const bool alternate = (key.code == uimodel::kCodeCapsLock && capsOn) ||
                           (key.code == uimodel::kCodeShift && run.record.m_bShift);
    const u32 id = alternate ? key.altBitmap : key.bitmap;
    HBITMAP bmp = LoadBitmapW(run.resources, MAKEINTRESOURCEW(id));
    if (bmp == nullptr) return;
    BITMAP info{};
    GetObjectW(bmp, sizeof info, &info);
    const HGDIOBJ old = SelectObject(bitmaps, bmp);
    BitBlt(mem, rc.left, rc.top, std::min<LONG>(info.bmWidth, rc.right - rc.left),
           std::min<LONG>(info.bmHeight, rc.bottom - rc.top), bitmaps, 0, 0, SRCCOPY);
    SelectObject(bitmaps, old);
    DeleteObject(bmp);
    return;
  }
  const wchar_t letter = static_cast<wchar_t>(capsOn ? key.shifted : key.normal);
  SetBkMode(mem, TRANSPARENT);
  SetTextColor(mem, RGB(0, 0, 0));
  DrawTextW(mem, &letter, 1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

void ToggleSoftKeyboard(PinDialogRun& run, int mode, POINT pt) {
  uimodel::PinEntryRecord& r = run.record;
  if (mode == 0 && !OnButton(run, pt)) {
    uimodel::ClickSoftKeyboard(r, run, run.FocusNow(), pt.x, pt.y);
    run.Repaint();
    return;
  }
  bool show = mode != 2 && !r.m_bKeyboardVisible;
  if (mode == 2 && !r.m_bKeyboardVisible) return;
  if (show && !Show(run)) show = false;
  if (!show) Hide(run);
  if (r.m_pKeyUnderMouse) r.m_pKeyUnderMouse->highlight = 0;
  r.m_bKeyboardVisible = show ? 1 : 0;
  InvalidateRect(run.dialog, nullptr, TRUE);
}

bool SetKeyboardCursor(const PinDialogRun& run, POINT pt) {
  const bool hand = OnButton(run, pt) || OnKeyboard(run, pt);
  SetCursor(LoadCursorA(nullptr, hand ? IDC_HAND : IDC_ARROW));
  return hand;
}

void TrackMouse(PinDialogRun& run, POINT pt) {
  SetKeyboardCursor(run, pt);
  if (uimodel::TrackSoftKeyboardMouse(run.record, pt.x, pt.y)) run.Repaint();
}

void PaintSoftKeyboard(PinDialogRun& run, HDC dc) {
  const uimodel::PinEntryRecord& r = run.record;
  const RECT kb = run.KeyboardRect();
  const int width = kb.right - kb.left;
  const int height = kb.bottom - kb.top;
  if (width <= 0 || height <= 0) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP surface = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (surface == nullptr) return;
  HDC mem = CreateCompatibleDC(dc);
  HDC bitmaps = CreateCompatibleDC(dc);
  const HGDIOBJ oldSurface = SelectObject(mem, surface);
  const HGDIOBJ oldFont =
      SelectObject(mem, reinterpret_cast<HFONT>(SendMessageW(run.dialog, WM_GETFONT, 0, 0)));
  const RECT all{0, 0, width, height};
  FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
  const bool capsOn = run.CapsLockOn();
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const SoftKey& key = r.m_keys[i];
    const RECT cell{key.rc.left - kb.left, key.rc.top - kb.top, key.rc.right - kb.left,
                    key.rc.bottom - kb.top};
    DrawKey(run, mem, bitmaps, key, cell, capsOn);
    if (key.highlight) {
      GdiFlush();
      Recolour(static_cast<DWORD*>(bits), width, height, cell);
    }
  }
  GdiFlush();
  BitBlt(dc, kb.left, kb.top, width, height, mem, 0, 0, SRCCOPY);
  SelectObject(mem, oldFont);
  SelectObject(mem, oldSurface);
  DeleteDC(bitmaps);
  DeleteDC(mem);
  DeleteObject(surface);
}

}  // namespace obr::win32ui
