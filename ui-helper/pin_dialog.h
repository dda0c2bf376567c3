// The PIN entry, PIN change and first-change dialogs with their soft keyboard. The model's
// PinEntryRecord holds the PINs (in locked memory); this dialog is its PinEntryView: it hands
// every keystroke and every click on the keyboard to the model and shows what the model says.
// While it is open it holds the keyboard grab (X11), so that other clients do not receive the
// keystrokes.
#pragma once
#include <QDialog>

#include "uimodel/helper_protocol.h"
#include "uimodel/pin_entry.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace obr::helper {

class PinField;

class PinDialog : public QDialog, public uimodel::PinEntryView {
 public:
  PinDialog(const uimodel::helper::Request& request, uimodel::PinEntryRecord& record);

  // PinEntryView
  void GetSelection(u32 field, i32* start, i32* end) override;
  void ShowMasked(u32 field, u32 count, u32 caret) override;
  void SetFocus(uimodel::Focus control) override;
  void SendCommand(bool ok) override;
  bool CapsLockOn() override;
  void ToggleCapsLock() override;
  void Repaint() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  uimodel::Focus CurrentFocus() const;
  bool HandleKey(QKeyEvent* event, bool press);
  // Shows (true) or hides the soft keyboard; the layout and the shuffle are made at the first
  // show of the run and kept.
  void SetKeyboardVisible(bool visible);
  void TryGrab();
  void Finish(bool ok);
  void ReportKeys(QStringList& lines) const;

  uimodel::PinEntryRecord& record_;
  PinField* fields_[3] = {};
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QToolButton* keyboardButton_ = nullptr;
  QSize baseSize_;
  bool softCaps_ = false;
  bool finished_ = false;
  bool grabbed_ = false;
  int grabTries_ = 0;
};

}  // namespace obr::helper
