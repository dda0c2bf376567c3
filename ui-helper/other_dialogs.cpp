/*
 * Each Run function builds one modal dialog from the request's texts, blocks in exec() until it
 * closes and then writes the outcome into the caller's answer. The selection adds a list index,
 * and the message box turns the clicked button into OK, retry or cancel. The note has no buttons:
 * it listens on the socket itself and reports OK however it ends. Child widgets belong to a dialog
 * on the stack, so they go when the function returns.
 */
#include "other_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>

#include "channel.h"
#include "dialog_common.h"
#include "test_report.h"

namespace obr::helper {

namespace proto = uimodel::helper;

void RunSelectDialog(const proto::Request& q, proto::Answer* a) {
  QDialog dialog;
  dialog.setWindowTitle(ToQString(q.texts.title));
  dialog.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  auto* prompt = new QLabel(ToQString(q.texts.prompt), &dialog);
  prompt->setObjectName("prompt");
  prompt->setGeometry(12, 10, 286, 22);
  auto* list = new QComboBox(&dialog);
  list->setObjectName("list");
  list->setGeometry(12, 36, 286, 28);
  for (const std::u16string& n : q.names) list->addItem(ToQString(n));
  // With no names the index stays -1, which the cast below turns into 0xFFFFFFFF.
  if (list->count() > 0) list->setCurrentIndex(0);
  auto* ok = new QPushButton(ToQString(q.texts.ok), &dialog);
  ok->setObjectName("ok");
  ok->setGeometry(120, 76, 84, 28);
  ok->setDefault(true);
  auto* cancel = new QPushButton(ToQString(q.texts.cancel), &dialog);
  cancel->setObjectName("cancel");
  cancel->setGeometry(214, 76, 84, 28);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // Fixed before centring, which reads the width and height.
  dialog.setFixedSize(310, 116);
  CentreOnScreen(&dialog);
  WatchForTests(&dialog);
  list->setFocus();
  if (dialog.exec() == QDialog::Accepted) {
    a->outcome = proto::kOutcomeOk;
    a->index = static_cast<u32>(list->currentIndex());  // -1 (nothing chosen) stays out of range
  } else {
    a->outcome = proto::kOutcomeCancel;
  }
}

void RunMessageBox(const proto::Request& q, proto::Answer* a) {
  const auto style = static_cast<proto::BoxStyle>(q.style);
  // Any style other than kOkWarning gets the critical icon, an unknown value included.
  const bool warning = style == proto::BoxStyle::kOkWarning;
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Critical, ToQString(q.texts.title),
                  ToQString(q.texts.prompt), QMessageBox::NoButton);
  box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
  QPushButton* first = nullptr;
  QPushButton* cancel = nullptr;
  if (style == proto::BoxStyle::kRetryCancelError) {
    first = box.addButton(ToQString(q.texts.ok), QMessageBox::AcceptRole);
    first->setObjectName("retry");
    cancel = box.addButton(ToQString(q.texts.cancel), QMessageBox::RejectRole);
    cancel->setObjectName("cancel");
    box.setEscapeButton(cancel);
  } else {
    first = box.addButton(ToQString(q.texts.ok), QMessageBox::AcceptRole);
    first->setObjectName("ok");
    box.setEscapeButton(first);  // Escape on a box with OK alone answers OK
  }
  box.setDefaultButton(first);
  // The box makes its text label itself, so the label is found by comparing its text with the
  // box's.
  for (QLabel* l : box.findChildren<QLabel*>()) {
    if (l->text() == box.text()) l->setObjectName("text");
  }
  WatchForTests(&box);
  box.exec();
  // Anything but the first button, a null result included, counts as cancel.
  if (box.clickedButton() == first) {
    a->outcome = style == proto::BoxStyle::kRetryCancelError ? proto::kOutcomeRetry : proto::kOutcomeOk;
  } else {
    a->outcome = proto::kOutcomeCancel;
  }
}

namespace {
// Escape accepts here, where QDialog would reject. Other keys are dropped because the base handler
// is not called, so Enter does nothing.
class InfoNote : public QDialog {
 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) accept();
  }
};
}  // namespace

void RunInfoNote(const proto::Request& q, proto::Answer* a) {
  InfoNote note;
  note.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  auto* text = new QLabel(ToQString(q.texts.prompt), &note);
  text->setObjectName("text");
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setFrameStyle(QFrame::Box | QFrame::Plain);
  text->setGeometry(0, 0, 300, 64);
  note.setFixedSize(300, 64);
  CentreOnScreen(&note);
  // The close request, or the library's end (the socket closes), ends the note.
  QSocketNotifier notifier(kSocketFd, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &note, [&note, &notifier] {
    // A closed socket stays readable, so the notifier would keep firing if left on; one activation
    // decides the note's end.
    notifier.setEnabled(false);
    SecretBytes payload;
    proto::Request close;
    if (ReadMessage(payload) && proto::DecodeRequest(payload.data(), payload.size(), &close) &&
        close.kind == proto::Kind::kClose) {
      note.accept();
      return;
    }
    // End of stream, a malformed message or a request of another kind also closes the note.
    note.reject();
  });
  WatchForTests(&note);
  note.exec();
  a->outcome = proto::kOutcomeOk;
}

}  // namespace obr::helper
