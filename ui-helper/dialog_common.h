// What the helper's dialogs share: texts from the protocol, the keyboard button's picture and
// placing a window in the middle of the screen.
#pragma once
#include <string>

#include <QIcon>
#include <QString>

class QWidget;

namespace obr::helper {

inline QString ToQString(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

QIcon KeyboardIcon();
// Centres the window on its screen's available area.
void CentreOnScreen(QWidget* window);

}  // namespace obr::helper
