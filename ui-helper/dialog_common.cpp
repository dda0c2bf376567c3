/*
 * Draws the keyboard picture in code, so no image file is needed, and places windows by their
 * current size.
 */
#include "dialog_common.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace obr::helper {

QIcon KeyboardIcon() {
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1.2));
  p.setBrush(QColor(235, 235, 235));
  p.drawRoundedRect(QRectF(1.5, 5.5, 21, 13), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 60, 60));
  for (int row = 0; row < 2; ++row) {
    // The coordinates are cut to whole pixels: columns start at 4, 7, 11, 14 and 18, rows at 8 and
    // 11.
    for (int col = 0; col < 5; ++col) p.drawRect(4 + col * 3.6, 8 + row * 3.4, 2, 2);
  }
  p.drawRect(QRectF(7, 15, 10, 1.8));
  return QIcon(pm);
}

void CentreOnScreen(QWidget* window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The area's origin is added because a panel can shift it from 0,0; the window's size must be
  // settled first.
  window->move(area.x() + (area.width() - window->width()) / 2,
               area.y() + (area.height() - window->height()) / 2);
}

}  // namespace obr::helper
