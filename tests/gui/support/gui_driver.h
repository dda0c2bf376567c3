// Driving the library's Linux dialogs in a test: a call of the UI table on a thread of its own,
// the reports of the helper's test channel (where its window, buttons, fields and soft keys
// are), xdotool for typing and clicking, and screenshots that must not be blank.
//
// Each GUI test program runs on a display of its own (tests/gui/run-under-xvfb.sh): the PIN
// dialogs grab the keyboard, so two of them on one display would fight.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/types.h"
#include "support/temp_dir.h"

namespace obr::test::gui {

using Point = std::pair<int, int>;

// One report of the helper's test channel.
struct Report {
  int sequence = 0;
  int pid = 0;
  unsigned long window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
  std::set<std::string> environment;         // the names of the helper's environment
  int dumpable = -1;                         // prctl(PR_GET_DUMPABLE) in the helper
  int lockedKb = -1;                         // the helper's locked memory (VmLck)
  std::map<std::string, Point> widgets;      // objectName -> centre (screen)
  std::map<std::string, std::string> texts;  // objectName -> text shown
  std::vector<std::string> items;            // combo box entries
  std::string keyboard;                      // "visible", "hidden" (PIN dialogs)
  std::string grab;                          // "yes", "no", "pending" (PIN dialogs)
  std::map<int, int> counts;                 // field -> asterisks shown
  std::map<int, Point> keys;                 // a soft key's normal character -> centre

  Point Widget(const std::string& name) const;
  Point Key(char normal) const;
};

// Whether the tests can run here: a display is set. Without one the test skips when CI is not
// set, and fails under CI=true (where an X server that cannot start is a fault).
bool DisplayOrSkipReason(std::string* why);

class Gui {
 public:
  Gui();   // the report directory; OBR_UI_TEST_CHANNEL names it for the helpers
  ~Gui();  // ends every helper that is still up (so a failed test never blocks)

  // Waits for a report of a helper other than those in `done` for which `ready` holds;
  // fails the test (and returns an empty report) after the time limit.
  Report WaitFor(const std::function<bool(const Report&)>& ready, u32 timeoutMs = 15000);
  // The next report of a new helper (pid not seen before) that is ready to be driven.
  Report NextDialog(u32 timeoutMs = 15000);
  // A report of the same helper newer than `last` for which `ready` holds.
  Report Update(const Report& last, const std::function<bool(const Report&)>& ready,
                u32 timeoutMs = 10000);

  void Type(const std::string& text);
  void Key(const std::string& keys);  // xdotool key names: "Return", "Tab", "shift+Tab"
  void Click(Point at);
  void Focus(const Report& r);  // gives the window the input focus (dialogs without a grab)
  // The window as a PNG in the screenshot directory; fails the test when it is blank.
  void Screenshot(const Report& r, const std::string& name);
  // Ends the helper of a report at once (SIGKILL).
  void KillHelper(const Report& r);
  void KillAll();

 private:
  bool Read(Report* r) const;
  TempDir dir_;
  std::string reportPath_;
  std::set<int> seen_;
};

// A UI-table call on its own thread; the result once it has returned.
class Call {
 public:
  Call(Gui& gui, std::function<u32()> f);
  ~Call();  // a call still blocked has its helpers ended first, so the join returns
  // Waits for the result; fails the test when the call has not returned in time.
  u32 Result(u32 timeoutMs = 15000);
  bool Done() const { return done_.load(); }

 private:
  Gui& gui_;
  std::atomic<bool> done_{false};
  u32 rc_ = 0;
  std::thread thread_;
};

// A text of the catalogue as UTF-8 (to compare with what the dialog shows).
std::string Utf8Of(const std::u16string& s);

}  // namespace obr::test::gui
