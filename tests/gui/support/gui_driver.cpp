/*
 * Plays the user in front of the library's dialogs. A Gui names a directory in an environment
 * variable, the helper showing a dialog writes its report there, and the Gui polls that file until
 * the wanted state appears. Tests take positions from the report and send keys and clicks with
 * xdotool. As a UI call blocks until its dialog ends, Call runs it on a second thread; a Call left
 * unfinished has the Gui kill the helpers so that its thread can be joined.
 */
#include "gui_driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "integration/ui/set_env.h"
#include "support/process.h"

namespace obr::test::gui {
namespace {

// A tool that fails is recorded as a test failure, but the test goes on; each run is given 20
// seconds.
void Run(const std::vector<std::string>& argv) {
  const ProcessResult r = RunProcess(argv, {}, "", 20000);
  EXPECT_EQ(r.status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << r.err;
}

std::string Xdotool() { return "/usr/bin/xdotool"; }

// Only a child of this test program is ever killed: a pid of a helper that has ended may have
// been given to some other process since.
bool OurChild(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (pid <= 0 || !std::getline(f, stat)) return false;
  // The program name stands in brackets and may itself hold spaces or brackets, so the fields are
  // counted from the last ')'. In "41 (a b) S 7" what follows is state S and parent 7.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream in(stat.substr(close + 1));
  std::string state;
  int ppid = 0;
  in >> state >> ppid;
  return ppid == ::getpid();
}

}  // namespace

// An unknown name fails the test and gives the point 0,0, so that the end iterator is never read.
Point Report::Widget(const std::string& name) const {
  auto it = widgets.find(name);
  EXPECT_NE(it, widgets.end()) << "the dialog shows no " << name;
  return it == widgets.end() ? Point{0, 0} : it->second;
}

Point Report::Key(char normal) const {
  // The keys are stored by number, so the character is made unsigned first; a plain char may be
  // negative.
  auto it = keys.find(static_cast<unsigned char>(normal));
  EXPECT_NE(it, keys.end()) << "no soft key " << static_cast<int>(normal);
  return it == keys.end() ? Point{0, 0} : it->second;
}

bool DisplayOrSkipReason(std::string* why) {
  const char* d = std::getenv("DISPLAY");
  if (d != nullptr && *d != 0) return true;
  *why = "no X display: run the GUI tests under tests/gui/run-under-xvfb.sh (xvfb-run)";
  return false;
}

std::string Utf8Of(const std::u16string& s) { return Utf8(s); }

Gui::Gui() : dir_("gui") {
  reportPath_ = Utf8(dir_.File(u"report.txt"));
  // Has to be set before the first dialog opens, or its helper would not know where to report.
  SetProcessEnv("OBR_UI_TEST_CHANNEL", Utf8(dir_.Path()).c_str());
}

Gui::~Gui() {
  // Done while the report can still be read, as KillAll looks there for a helper too; the
  // directory goes only after this body.
  KillAll();
  SetProcessEnv("OBR_UI_TEST_CHANNEL", "");
}

// Fills the report from lines made of a word and its values, passing over words it does not know.
// True only if the sequence line was found, so a file caught half written is read again at the
// next poll.
bool Gui::Read(Report* r) const {
  std::ifstream f(reportPath_);
  if (!f) return false;
  std::string line;
  bool complete = false;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    auto rest = [&] {
      std::string s;
      std::getline(in, s);
      // Drops the one space after the word, so that "title USBKey user PIN" gives "USBKey user
      // PIN".
      return s.empty() ? s : s.substr(1);
    };
    if (word == "pid") in >> r->pid;
    else if (word == "window") in >> r->window >> r->x >> r->y >> r->width >> r->height;
    else if (word == "title") r->title = rest();
    else if (word == "dumpable") in >> r->dumpable;
    else if (word == "locked") in >> r->lockedKb;
    else if (word == "environment") {
      std::string name;
      while (in >> name) r->environment.insert(name);
    }
    else if (word == "widget") {
      std::string name;
      int x = 0, y = 0;
      in >> name >> x >> y;
      r->widgets[name] = {x, y};
    } else if (word == "text") {
      std::string name;
      in >> name;
      r->texts[name] = rest();
    } else if (word == "item") {
      int i = 0;
      in >> i;
      r->items.push_back(rest());
    } else if (word == "keyboard") in >> r->keyboard;
    else if (word == "grab") in >> r->grab;
    else if (word == "count") {
      int field = 0, n = 0;
      in >> field >> n;
      r->counts[field] = n;
    } else if (word == "key") {
      int ch = 0, x = 0, y = 0;
      in >> ch >> x >> y;
      r->keys[ch] = {x, y};
    } else if (word == "sequence") {
      in >> r->sequence;
      complete = true;
    }
  }
  return complete;
}

Report Gui::WaitFor(const std::function<bool(const Report&)>& ready, u32 timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    // A new report for each poll, because Read only adds to it and items from an earlier try would
    // stay.
    Report r;
    if (Read(&r) && ready(r)) {
      // Remembering the process is what lets NextDialog tell a new dialog from one already
      // handled, and KillAll find it later.
      seen_.insert(r.pid);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "no dialog report in " << timeoutMs << " ms";
  return Report{};
}

Report Gui::NextDialog(u32 timeoutMs) {
  // A dialog is new if its process is not in this copy, taken before the wait. One whose keyboard
  // grab is still pending is waited for, since keys sent too early could miss it.
  const std::set<int> before = seen_;
  return WaitFor(
      [&](const Report& r) {
        return before.count(r.pid) == 0 && (r.grab.empty() || r.grab != "pending");
      },
      timeoutMs);
}

Report Gui::Update(const Report& last, const std::function<bool(const Report&)>& ready,
                   u32 timeoutMs) {
  // The same process must have reported again; otherwise the old report could answer for a change
  // that has not been drawn yet.
  return WaitFor(
      [&](const Report& r) { return r.pid == last.pid && r.sequence > last.sequence && ready(r); },
      timeoutMs);
}

// The "--" ends the options, so a text that begins with a dash is still typed.
void Gui::Type(const std::string& text) { Run({Xdotool(), "type", "--delay", "15", "--", text}); }

void Gui::Key(const std::string& keys) { Run({Xdotool(), "key", "--delay", "15", keys}); }

// The point is in screen coordinates, as no window is named to xdotool; button 1 is the left one.
void Gui::Click(Point at) {
  Run({Xdotool(), "mousemove", std::to_string(at.first), std::to_string(at.second), "click", "1"});
}

void Gui::Focus(const Report& r) { Run({Xdotool(), "windowfocus", std::to_string(r.window)}); }

void Gui::Screenshot(const Report& r, const std::string& name) {
  const std::string path = std::string(OBR_TEST_SCREENSHOT_DIR) + "/" + name + ".png";
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the last paint reaches the server
  Run({"/usr/bin/import", "-window", std::to_string(r.window), path});
  // Asks for the number of different colours in the picture; a single one means that nothing was
  // drawn.
  const ProcessResult colours = RunProcess({"/usr/bin/identify", "-format", "%k", path});
  EXPECT_EQ(colours.status, 0) << colours.err;
  EXPECT_GT(std::atoi(colours.out.c_str()), 1) << name << ": the screenshot is blank";
  // Xvfb runs no window manager, so the picture gets the title bar the window would have.
  if (r.title.empty()) return;
  std::vector<std::string> caption = {"/usr/bin/convert", path, "-background", "#404854", "-gravity",
                                      "north", "-splice", "0x26", "-fill", "white", "-pointsize", "13"};
  const char* font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  // Used for titles in Chinese where it is installed; without it convert takes its default font.
  if (std::ifstream(font)) caption.insert(caption.end(), {"-font", font});
  caption.insert(caption.end(), {"-gravity", "northwest", "-annotate", "+8+5", r.title, path});
  const ProcessResult titled = RunProcess(caption);
  EXPECT_EQ(titled.status, 0) << titled.err;
}

void Gui::KillHelper(const Report& r) {
  if (OurChild(r.pid)) ::kill(r.pid, SIGKILL);
}

void Gui::KillAll() {
  for (int pid : seen_) {
    if (OurChild(pid)) ::kill(pid, SIGKILL);
  }
  // The last report may come from a dialog that no wait has picked up yet and that is therefore
  // not in the set.
  Report r;
  if (Read(&r) && OurChild(r.pid)) ::kill(r.pid, SIGKILL);
}

Call::Call(Gui& gui, std::function<u32()> f)
    : gui_(gui), thread_([this, f = std::move(f)] {
        // The result is stored before the flag is raised, so whoever sees the flag set can read
        // it.
        rc_ = f();
        done_.store(true);
      }) {}

Call::~Call() {
  if (!thread_.joinable()) return;
  // Reached with the call still running when a test stops early. Killing the helper ends the
  // dialog and lets the call return; otherwise the join would wait for an answer nobody gives.
  if (!done_.load()) gui_.KillAll();
  thread_.join();
}

// Waits for the call and joins its thread, so it may be used only once per Call. On a timeout it
// fails the test, returns a marker value and leaves the thread to the destructor.
u32 Call::Result(u32 timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done_.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(done_.load()) << "the UI call has not returned";
  if (!done_.load()) return 0xDEADBEEF;
  thread_.join();
  return rc_;
}

}  // namespace obr::test::gui
