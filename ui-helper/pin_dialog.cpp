/*
 * Feeds the keys and clicks of one PIN dialog to the model and carries out what the model asks for
 * in return. An event filter on the whole application passes key events to HandleKey, and clicks
 * on the painted keys go to ClickSoftKeyboard; both hand over the record together with this dialog
 * as the view, through which the model sets asterisks, moves the focus or ends the dialog. The
 * keyboard is grabbed only after the window is shown. The buttons, Escape, the window's close
 * button and the model's command all end in Finish, which acts once and leaves the result in the
 * record.
 */
#include "pin_dialog.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "channel.h"
#include "dialog_common.h"
#include "pin_field.h"
#include "test_report.h"
#include "uimodel/decoy_queue.h"
#include "uimodel/soft_keyboard.h"

namespace obr::helper {
namespace {

using uimodel::Focus;

constexpr int kWidth = 340;
constexpr u32 kDialogFirstChange = 1266;
// Forty tries have 39 waits of 50 ms between them, so trying ends after about two seconds.
constexpr int kGrabRetries = 40;
constexpr int kGrabRetryMs = 50;
const QColor kHighlight(120, 180, 0);

// The X server's Caps Lock state (the Lock modifier), or false where there is no X11.
bool SystemCapsLock() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  xcb_connection_t* c = x11->connection();
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return false;
  // The reply carries the modifier bits next to the button bits in one mask. The call waits for
  // the server's answer, and the caller owns the reply, hence the free.
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
  if (reply == nullptr) return false;
  const bool on = (reply->mask & XCB_MOD_MASK_LOCK) != 0;
  std::free(reply);
  return on;
}

// Letters follow Caps Lock alone and the other character keys follow Shift alone: with Caps Lock
// on and Shift off, a letter key shows its shifted character and any other key its normal one.
QString KeyLabel(const uimodel::SoftKey& k, bool caps, bool shift) {
  switch (k.code) {
    case uimodel::kCodeBackspace: return QStringLiteral("Back");
    case uimodel::kCodeCapsLock: return caps ? QStringLiteral("CAPS") : QStringLiteral("Caps");
    case uimodel::kCodeShift: return shift ? QStringLiteral("SHIFT") : QStringLiteral("Shift");
    default: break;
  }
  if (k.code >= 'A' && k.code <= 'Z') return QChar(caps ? k.shifted : k.normal);
  return QChar(shift ? k.shifted : k.normal);
}

}  // namespace

PinDialog::PinDialog(const uimodel::helper::Request& q, uimodel::PinEntryRecord& record)
    : record_(record) {
  // Comes first because the edit count read below is taken from the record, not from the request.
  record_.Reset(q.dialogId, q.langId, q.pinType, q.maxPinLen);
  uimodel::PinDialogDecoys().Clean();
  setWindowTitle(ToQString(q.texts.title));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled, false);

  const bool change = record_.m_u4EditCount == 3;
  const bool first = q.dialogId == kDialogFirstChange;
  int y = 12;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  if (first) {
    auto* explanation = new QLabel(ToQString(q.texts.prompt), this);
    explanation->setObjectName("prompt");
    explanation->setWordWrap(true);
    explanation->setGeometry(12, 10, kWidth - 24, 72);
    y = 96;
    icon->setGeometry(12, y, 32, 32);
  } else {
    icon->setGeometry(12, 14, 32, 32);
  }
  if (!change) {
    auto* prompt = new QLabel(ToQString(q.texts.prompt), this);
    prompt->setObjectName("prompt");
    prompt->setWordWrap(true);
    prompt->setGeometry(56, 10, kWidth - 68, 40);
    y = 56;
  }
  const int labelWidth = change ? 110 : 80;
  // fields_ has three slots, so the edit count must stay at 3 or below. Slots past the count stay
  // null, which is why the view methods test for null.
  for (u32 i = 0; i < record_.m_u4EditCount; ++i) {
    auto* label = new QLabel(ToQString(q.texts.labels[i]), this);
    label->setObjectName(QString("label%1").arg(i));
    label->setGeometry(56, y, labelWidth, 26);
    fields_[i] = new PinField(this);
    fields_[i]->setObjectName(QString("field%1").arg(i));
    fields_[i]->setGeometry(60 + labelWidth, y, kWidth - 72 - labelWidth, 26);
    y += 34;
  }
  y += 6;
  keyboardButton_ = new QToolButton(this);
  keyboardButton_->setObjectName("keyboard");
  // A click on this button must leave the focus in the PIN field, since the next soft key goes to
  // the model with whatever CurrentFocus finds.
  keyboardButton_->setFocusPolicy(Qt::NoFocus);
  keyboardButton_->setIcon(KeyboardIcon());
  keyboardButton_->setIconSize(QSize(24, 24));
  keyboardButton_->setGeometry(12, y, 32, 28);
  connect(keyboardButton_, &QToolButton::clicked, this,
          [this] { SetKeyboardVisible(!record_.m_bKeyboardVisible); });
  ok_ = new QPushButton(ToQString(q.texts.ok), this);
  ok_->setObjectName("ok");
  ok_->setGeometry(kWidth - 190, y, 84, 28);
  cancel_ = new QPushButton(ToQString(q.texts.cancel), this);
  cancel_->setObjectName("cancel");
  cancel_->setGeometry(kWidth - 96, y, 84, 28);
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, [this] { Finish(true); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Finish(false); });
  // One field below a prompt gives 56 + 34 + 6 = 96 for the button row and a height of 136.
  // SetKeyboardVisible plans from this size and returns to it, so it must be set before the calls
  // below.
  baseSize_ = QSize(kWidth, y + 40);
  setFixedSize(baseSize_);
  // The layout and the shuffle are fixed once per run, with the keyboard hidden.
  SetKeyboardVisible(true);
  // Hiding again restores the base size, while m_bKeyboardShuffled stays set, so a later show
  // skips the shuffle.
  SetKeyboardVisible(false);
  // Installed on the application rather than the dialog, so that keys are seen before whichever
  // widget has the focus. Finish removes it.
  qApp->installEventFilter(this);
  WatchForTests(this, [this](QStringList& lines) { ReportKeys(lines); });
}

void PinDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  fields_[0]->setFocus(Qt::OtherFocusReason);
  record_.m_focus = Focus::kEdit1;
  activateWindow();
  raise();
  QTimer::singleShot(0, this, [this] { TryGrab(); });
}

void PinDialog::TryGrab() {
  // A retry may still be queued when the dialog finishes; it must not take back the grab that
  // Finish released.
  if (finished_) return;
  if (QGuiApplication::platformName().startsWith("wayland")) {
    Note("no keyboard grab under Wayland: other clients of the compositor may see the keys");
    // Counts as having used up all tries, so the report says "no" instead of "pending".
    grabTries_ = kGrabRetries;
    RefreshTestReport();
    return;
  }
  QWindow* w = windowHandle();
  if (w != nullptr && w->setKeyboardGrabEnabled(true)) {
    grabbed_ = true;
    RefreshTestReport();
    return;
  }
  // The grab fails until the window is viewable; the server maps it shortly after show().
  if (++grabTries_ < kGrabRetries) {
    QTimer::singleShot(kGrabRetryMs, this, [this] { TryGrab(); });
    return;
  }
  Note("the keyboard grab failed: other clients may see the keys");
  RefreshTestReport();
}

Focus PinDialog::CurrentFocus() const {
  const QWidget* f = QApplication::focusWidget();
  // Has to come before the loop: with no focus widget, f would equal the null slot of an unused
  // field and count as that field.
  if (f == nullptr) return Focus::kNone;
  for (u32 i = 0; i < 3; ++i) {
    // Relies on kEdit1, kEdit2 and kEdit3 being consecutive values: slot 2 gives kEdit1 + 2.
    if (f == fields_[i]) return static_cast<Focus>(static_cast<u32>(Focus::kEdit1) + i);
  }
  if (f == ok_) return Focus::kOk;
  if (f == cancel_) return Focus::kCancel;
  return Focus::kOther;
}

void PinDialog::GetSelection(u32 field, i32* start, i32* end) {
  *start = *end = -1;
  if (field >= 3 || fields_[field] == nullptr) return;
  int s = 0, e = 0;
  fields_[field]->Selection(&s, &e);
  *start = s;
  *end = e;
}

void PinDialog::ShowMasked(u32 field, u32 count, u32 caret) {
  if (field < 3 && fields_[field] != nullptr) {
    fields_[field]->SetMasked(static_cast<int>(count), static_cast<int>(caret));
  }
  RefreshTestReport();
}

void PinDialog::SetFocus(Focus control) {
  QWidget* target = nullptr;
  switch (control) {
    case Focus::kEdit1: target = fields_[0]; break;
    case Focus::kEdit2: target = fields_[1]; break;
    case Focus::kEdit3: target = fields_[2]; break;
    case Focus::kOk: target = ok_; break;
    case Focus::kCancel: target = cancel_; break;
    default: break;
  }
  // A control that is missing here, such as kEdit3 in a dialog with one field, leaves the focus
  // where it is.
  if (target != nullptr) target->setFocus(Qt::TabFocusReason);
}

void PinDialog::SendCommand(bool ok) { Finish(ok); }

bool PinDialog::CapsLockOn() { return SystemCapsLock() != softCaps_; }

// The soft Caps Lock key toggles the dialog's own state, which inverts the system's for every
// character of this dialog (a helper does not change the desktop's keyboard state).
void PinDialog::ToggleCapsLock() {
  softCaps_ = !softCaps_;
  update();
}

void PinDialog::Repaint() { update(); }

// Returning true stops the delivery, so neither a button nor a field acts on a key by itself, and
// HandleKey gets each key event once although Qt would offer it to the window and then to the
// widget.
bool PinDialog::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
    return HandleKey(static_cast<QKeyEvent*>(event), t == QEvent::KeyPress);
  }
  if (t == QEvent::ShortcutOverride) {
    event->accept();  // no shortcut sees a key of the PIN dialog
    return true;
  }
  if (watched == this && t == QEvent::WindowDeactivate) uimodel::PinDialogDecoys().Clean();
  return QDialog::eventFilter(watched, event);
}

bool PinDialog::HandleKey(QKeyEvent* e, bool press) {
  if (finished_) return true;
  const Focus focus = CurrentFocus();
  const int key = e->key();
  const QString text = e->text();
  if (!press) {
    if (key == Qt::Key_Shift) {
      uimodel::OnPinKeyUp(record_, *this, uimodel::kCodeShift);
    } else if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() <= 128) {
      // Releases are reported by upper-case code: letting go of "a" (97) passes 65. The range test
      // drops control characters, and Shift, which has no text, is matched by its key above.
      uimodel::OnPinKeyUp(record_, *this, QChar(text[0]).toUpper().unicode());
    }
    return true;
  }
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: uimodel::OnPinKeyDown(record_, *this, focus, uimodel::kCodeTab); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: uimodel::OnPinKeyDown(record_, *this, focus, uimodel::kCodeEnter); return true;
    case Qt::Key_Escape: Finish(false); return true;
    case Qt::Key_Shift: uimodel::OnPinKeyDown(record_, *this, focus, uimodel::kCodeShift); return true;
    case Qt::Key_CapsLock: uimodel::OnPinKeyDown(record_, *this, focus, uimodel::kCodeCapsLock); return true;
    case Qt::Key_Delete: uimodel::OnPinKeyDown(record_, *this, focus, 46); return true;
    case Qt::Key_Backspace: uimodel::OnPinChar(record_, *this, focus, uimodel::kCodeBackspace); return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
      // Caret moves stay within the field and do not call the model, which can ask for the
      // position through GetSelection.
      for (PinField* f : fields_) {
        if (f != nullptr && f->hasFocus()) f->MoveCaret(key, e->modifiers() & Qt::ShiftModifier);
      }
      return true;
    case Qt::Key_Space:
      // The filter keeps Space from the buttons, so their usual reaction to it is made here; in a
      // PIN field Space goes on below as a character.
      if (focus == Focus::kOk || focus == Focus::kCancel) {
        Finish(focus == Focus::kOk);
        return true;
      }
      break;
    default: break;
  }
  // Control and Alt combinations (paste among them) give no character.
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return true;
  if (text.size() == 1) uimodel::OnPinChar(record_, *this, focus, text[0].unicode());
  return true;
}

void PinDialog::SetKeyboardVisible(bool visible) {
  using namespace uimodel;
  if (visible) {
    // The plan is made from the base size at origin 0, 0, so the key rectangles are in the
    // dialog's own coordinates, the ones that painting and mouse events use.
    const KeyboardShowPlan plan = PlanKeyboardShow(Rect{0, 0, baseSize_.width(), baseSize_.height()});
    record_.m_rcKeyboard = plan.keyboard;
    LayoutSoftKeyboard(plan.keyboard, record_.m_keys);
    if (!record_.m_bKeyboardShuffled) {
      SystemRandomSource random;
      // On failure the method returns before the visible flag is set, so a layout that was not
      // shuffled is not painted.
      if (!ShuffleSoftKeyboard(record_.m_keys, random)) {
        Note("no randomness for the soft keyboard: it is not offered");
        keyboardButton_->setEnabled(false);
        return;
      }
      record_.m_bKeyboardShuffled = 1;
    }
    record_.m_bKeyboardVisible = 1;
    setFixedSize(plan.window.right - plan.window.left, plan.window.bottom - plan.window.top);
  } else {
    record_.m_bKeyboardVisible = 0;
    for (SoftKey& k : record_.m_keys) k.highlight = 0;
    record_.m_pKeyUnderMouse = nullptr;
    setFixedSize(baseSize_);
  }
  update();
  RefreshTestReport();
}

void PinDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (!record_.m_bKeyboardVisible) return;
  QPainter p(this);
  const bool caps = CapsLockOn();
  const bool shift = record_.m_bShift != 0;
  for (const uimodel::SoftKey& k : record_.m_keys) {
    // Right and bottom are exclusive here, so a key from 10 to 40 is 30 wide; its face is one
    // pixel smaller on each side, 28 wide.
    const QRect r(k.rc.left, k.rc.top, k.rc.right - k.rc.left, k.rc.bottom - k.rc.top);
    const QRect face = r.adjusted(1, 1, -1, -1);
    p.fillRect(face, k.highlight ? kHighlight : palette().button().color());
    p.setPen(k.highlight ? palette().dark().color() : palette().light().color());
    p.drawLine(face.topLeft(), face.topRight());
    p.drawLine(face.topLeft(), face.bottomLeft());
    p.setPen(k.highlight ? palette().light().color() : palette().dark().color());
    p.drawLine(face.bottomLeft(), face.bottomRight());
    p.drawLine(face.topRight(), face.bottomRight());
    p.setPen(palette().buttonText().color());
    p.drawText(face, Qt::AlignCenter, KeyLabel(k, caps, shift));
  }
}

void PinDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  uimodel::ClickSoftKeyboard(record_, *this, CurrentFocus(), at.x(), at.y());
  update();
}

void PinDialog::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (uimodel::TrackSoftKeyboardMouse(record_, at.x(), at.y())) update();
  setCursor(record_.m_pKeyUnderMouse != nullptr ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PinDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && record_.m_bKeyboardVisible &&
      record_.m_pKeyUnderMouse != nullptr) {
    record_.m_pKeyUnderMouse->highlight = 0;
    update();
  }
}

void PinDialog::closeEvent(QCloseEvent* event) {
  // Qt must not close the window itself: the queued done() in Finish sets the result code and ends
  // the dialog.
  event->ignore();
  Finish(false);
}

void PinDialog::reject() { Finish(false); }

void PinDialog::Finish(bool ok) {
  // The first call decides: a later one, such as a close event before the queued done() has run,
  // cannot change the result.
  if (finished_) return;
  finished_ = true;
  record_.m_bConfirmed = ok ? 1 : 0;
  record_.m_bClosed = 1;
  if (grabbed_ && windowHandle() != nullptr) windowHandle()->setKeyboardGrabEnabled(false);
  qApp->removeEventFilter(this);
  // Not from inside the model's key handling: the dialog ends once that has returned.
  QTimer::singleShot(0, this, [this, ok] { QDialog::done(ok ? Accepted : Rejected); });
}

void PinDialog::ReportKeys(QStringList& lines) const {
  lines << QString("keyboard %1").arg(record_.m_bKeyboardVisible ? "visible" : "hidden");
  lines << QString("grab %1").arg(grabbed_ ? "yes" : grabTries_ >= kGrabRetries ? "no" : "pending");
  for (u32 i = 0; i < record_.m_u4EditCount; ++i) {
    lines << QString("count %1 %2").arg(i).arg(fields_[i]->Count());
  }
  if (!record_.m_bKeyboardVisible) return;
  for (const uimodel::SoftKey& k : record_.m_keys) {
    // The key's centre in screen coordinates: a key from 10 to 40 across gives 25 plus the
    // dialog's left edge.
    const QPoint c = mapToGlobal(QPoint((k.rc.left + k.rc.right) / 2, (k.rc.top + k.rc.bottom) / 2));
    lines << QString("key %1 %2 %3").arg(k.normal).arg(c.x()).arg(c.y());
  }
}

}  // namespace obr::helper
