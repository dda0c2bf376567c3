/*
 * Keeps a caret and an anchor as positions between 0 and the number of asterisks, and paints from
 * these three numbers. SetMasked replaces all three; the mouse handlers and MoveCaret change only
 * the caret and the anchor, and the selection is the stretch between them. Painting and PositionAt
 * share the cell width and the padding and must go on doing so, or clicks would miss the drawn
 * asterisks.
 */
#include "pin_field.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace obr::helper {
namespace {
constexpr int kPad = 4;
}

PinField::PinField(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setCursor(Qt::IBeamCursor);
}

void PinField::Selection(int* start, int* end) const {
  *start = std::min(caret_, anchor_);
  *end = std::max(caret_, anchor_);
}

void PinField::SetMasked(int count, int caret) {
  count_ = count;
  // std::clamp requires a count of at least 0.
  caret_ = anchor_ = std::clamp(caret, 0, count);
  update();
}

// Without extend the selection collapses onto the moved caret: anchor 1, caret 3 and Left give 2
// for both.
void PinField::MoveCaret(int key, bool extend) {
  switch (key) {
    case Qt::Key_Left: caret_ = std::max(0, caret_ - 1); break;
    case Qt::Key_Right: caret_ = std::min(count_, caret_ + 1); break;
    case Qt::Key_Home: caret_ = 0; break;
    case Qt::Key_End: caret_ = count_; break;
    default: return;
  }
  if (!extend) anchor_ = caret_;
  update();
}

// At least 1, since PositionAt divides by it.
int PinField::CharWidth() const { return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')) + 1); }

int PinField::PositionAt(int x) const {
  const int w = CharWidth();
  // Half a cell is added to round to the nearest gap: with w = 9, x = 17 gives 17 / 9 = 1 and x =
  // 18 gives 2.
  return std::clamp((x - kPad + w / 2) / w, 0, count_);
}

void PinField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
  frame.midLineWidth = 0;
  frame.state |= QStyle::State_Sunken;
  if (hasFocus()) frame.state |= QStyle::State_HasFocus;
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &p, this);
  const int w = CharWidth();
  const int top = (height() - fontMetrics().height()) / 2;
  const int h = fontMetrics().height();
  int s = 0, e = 0;
  Selection(&s, &e);
  if (e > s && hasFocus()) {
    p.fillRect(kPad + s * w, top, (e - s) * w, h, palette().highlight());
  }
  for (int i = 0; i < count_; ++i) {
    const bool selected = hasFocus() && i >= s && i < e;
    p.setPen(selected ? palette().highlightedText().color() : palette().text().color());
    p.drawText(QRect(kPad + i * w, top, w, h), Qt::AlignCenter, QStringLiteral("*"));
  }
  if (hasFocus()) {
    p.setPen(palette().text().color());
    const int x = kPad + caret_ * w;
    p.drawLine(x, top, x, top + h - 1);
  }
}

void PinField::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;  // the right button never reaches the field
  setFocus(Qt::MouseFocusReason);
  caret_ = PositionAt(static_cast<int>(event->position().x()));
  if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = caret_;
  dragging_ = true;
  update();
}

void PinField::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  caret_ = PositionAt(static_cast<int>(event->position().x()));
  update();
}

void PinField::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

// The second press of a double click arrives here, so dragging_ stays false and a small move does
// not undo the selection of everything.
void PinField::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  anchor_ = 0;
  caret_ = count_;
  update();
}

void PinField::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

// The caret and the selection are painted only with the focus.
void PinField::focusInEvent(QFocusEvent*) { update(); }
void PinField::focusOutEvent(QFocusEvent*) { update(); }

}  // namespace obr::helper
