/*
 * Writes a snapshot of the watched window as lines of text, in a build with OBR_UI_TEST_CHANNEL
 * defined. A paint of the window or a call to RefreshTestReport leads to Schedule, which defers
 * Write to the event loop, so several requests in a row give one report. Write collects the
 * window, the environment names, the process state and the named child widgets, lets the caller's
 * function add lines, and replaces report.txt as a whole.
 */
#include "test_report.h"

#ifdef OBR_UI_TEST_CHANNEL
#include <sys/prctl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Declared outside the namespace, since inside it the name would mean another variable than the C
// library's.
extern char** environ;

namespace obr::helper {
namespace {

class Reporter : public QObject {
 public:
  Reporter(QWidget* window, ReportExtra extra) : window_(window), extra_(std::move(extra)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint) Schedule();
    return false;
  }

  void Schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      // Cleared before Write, so that a request made during it schedules another report.
      pending_ = false;
      Write();
    });
  }

 private:
  static QString Centre(QWidget* w) {
    const QPoint c = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    return QString("%1 %2").arg(c.x()).arg(c.y());
  }

  void Write() {
    const char* dir = std::getenv("OBR_UI_TEST_CHANNEL");
    if (dir == nullptr || *dir == 0 || !window_->isVisible()) return;
    QStringList lines;
    lines << QString("pid %1").arg(::getpid());
    const QPoint tl = window_->mapToGlobal(QPoint(0, 0));
    lines << QString("window %1 %2 %3 %4 %5")
                 .arg(window_->winId()).arg(tl.x()).arg(tl.y()).arg(window_->width()).arg(window_->height());
    lines << "title " + window_->windowTitle();
    // The names (never the values) of the environment the helper got, so that a test sees
    // what the library let through.
    QString names = "environment";
    for (char** e = environ; *e != nullptr; ++e) {
      const char* equals = std::strchr(*e, '=');
      if (equals != nullptr) names += " " + QString::fromLocal8Bit(*e, static_cast<int>(equals - *e));
    }
    lines << names;
    // The hardening the helper gave itself: not dumpable, the PIN pages locked (kB).
    lines << QString("dumpable %1").arg(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    QFile status("/proc/self/status");
    if (status.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmLck:   132 kB" loses its six-character label, then the outer spaces, and the split
        // leaves "132".
        if (line.startsWith("VmLck:")) lines << "locked " + QString::fromLatin1(line.mid(6).trimmed().split(' ').value(0));
      }
    }
    for (QWidget* w : window_->findChildren<QWidget*>()) {
      // Widgets without an object name are left out, so the names set by a dialog are what a
      // reader finds its controls by.
      if (w->objectName().isEmpty() || !w->isVisible()) continue;
      lines << "widget " + w->objectName() + " " + Centre(w);
      if (auto* l = qobject_cast<QLabel*>(w)) lines << "text " + w->objectName() + " " + l->text();
      if (auto* b = qobject_cast<QAbstractButton*>(w)) lines << "text " + w->objectName() + " " + b->text();
      if (auto* c = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < c->count(); ++i) lines << QString("item %1 ").arg(i) + c->itemText(i);
      }
    }
    // Empty when WatchForTests was called without its second argument.
    if (extra_) extra_(lines);
    lines << QString("sequence %1").arg(++sequence_);
    const QString path = QString::fromLocal8Bit(dir) + "/report.txt";
    QFile tmp(path + ".tmp");
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    tmp.write((lines.join('\n') + "\n").toUtf8());
    tmp.close();
    // Renaming within one directory replaces the old report in one step, so a reader finds either
    // the old or the new one complete; QFile::rename would refuse an existing target.
    std::rename(QFile::encodeName(path + ".tmp").constData(), QFile::encodeName(path).constData());
  }

  QWidget* window_;
  ReportExtra extra_;
  bool pending_ = false;
  int sequence_ = 0;
};

Reporter* g_reporter = nullptr;

}  // namespace

void WatchForTests(QWidget* window, ReportExtra extra) {
  g_reporter = new Reporter(window, std::move(extra));
  // The window owns the reporter and deletes it; g_reporter points to the one made last.
  g_reporter->setParent(window);
  window->installEventFilter(g_reporter);
}

void RefreshTestReport() {
  if (g_reporter != nullptr) g_reporter->Schedule();
}

}  // namespace obr::helper
#endif
