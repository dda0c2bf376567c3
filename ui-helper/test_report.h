// The test channel: in the test build of the helper only (OBR_UI_TEST_CHANNEL), each dialog
// writes what a test needs to drive it (its window, the centres of its buttons and fields, its
// texts and, while the soft keyboard shows, where each key lies) to report.txt in the directory
// that OBR_UI_TEST_CHANNEL names. The shipped helper has none of this: whoever controls its
// environment must not learn the shuffled layout.
#pragma once
#include <functional>

#include <QStringList>

class QWidget;

namespace obr::helper {

using ReportExtra = std::function<void(QStringList& lines)>;

#ifdef OBR_UI_TEST_CHANNEL
// Reports `window` after each of its paints (and on Refresh); `extra` adds lines of its own.
void WatchForTests(QWidget* window, ReportExtra extra = {});
void RefreshTestReport();
#else
inline void WatchForTests(QWidget*, ReportExtra = {}) {}
inline void RefreshTestReport() {}
#endif

}  // namespace obr::helper
