// A PIN field that holds no text: it paints one "*" per character of the model's buffer, a caret
// and a selection (mouse, Shift with the arrows, Home and End), and nothing else. It takes no
// keystroke itself; the dialog gives every key to the model, which tells the field how many
// asterisks to show. There is no context menu, no clipboard and no input method.
#pragma once
#include <QWidget>

namespace obr::helper {

class PinField : public QWidget {
 public:
  explicit PinField(QWidget* parent);

  // The selection as (start, end), start <= end; equal when there is only the caret.
  void Selection(int* start, int* end) const;
  // Shows `count` asterisks with the caret at `caret` and no selection.
  void SetMasked(int count, int caret);
  // Caret movement: Qt::Key_Left, Key_Right, Key_Home or Key_End; with `extend` the selection
  // grows from its anchor.
  void MoveCaret(int key, bool extend);
  int Count() const { return count_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int PositionAt(int x) const;
  int CharWidth() const;
  int count_ = 0;
  int caret_ = 0;
  int anchor_ = 0;
  bool dragging_ = false;
};

}  // namespace obr::helper
