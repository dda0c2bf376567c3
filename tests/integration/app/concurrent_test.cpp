// Threads sharing applications and files: lookups, cached reads and the rebuilds after writes run
// under their port's cache lock, so every thread sees one handle per object and whole contents;
// and a call that sits in the driver under one port's lock holds up nothing on another port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app_lib.h"

namespace obr::test {
namespace {

using AppConcurrent = AppLib;

TEST_F(AppConcurrent, ReadersOpenersAndWritersShareOneHandlePerObject) {
  D().Set(20, Reply::NameList({"APP"}));
  D().Set(26, Reply::NameList({"F", "G"}));
  FileInfo(300);
  const std::vector<u8> content = Pattern(300);
  D().Set(28, Reply::Data(content));
  Reply names = Reply::Text("F");
  const u32 app = Open("APP");
  names.words = {app};
  D().Set(94, names);
  u32 file = 0;
  ASSERT_EQ(M().ObrOpenFile(app, "F", &file), 0u);

  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        u32 h = 0, f = 0;
        if (M().ObrOpenApp(1, "APP", &h) != 0 || h != app) ++failures;
        if (M().ObrOpenFile(app, (i & 1) ? "F" : "G", &f) != 0) ++failures;
        u8 out[32];
        if (M().ObrReadFile(file, out, 100, sizeof out) != 0 ||
            std::memcmp(out, content.data() + 100, sizeof out) != 0) {
          ++failures;
        }
        if (t == 0 && i % 10 == 0 && M().ObrWriteFile(file, out, 0, 4) != 0) ++failures;
        if (t == 1 && i % 10 == 0) {
          u32 length = 0;
          if (M().ObrEnumApp(1, nullptr, &length) != 0) ++failures;
          if (M().ObrEnumFiles(app, nullptr, &length) != 0 || length != 4) ++failures;
        }
        if (t == 2 && i % 10 == 0) {
          u32 other = 0;
          if (M().ObrOpenApp(2, "APP", &other) != 0) ++failures;
          if (M().ObrDeleteApp(2, "APP") != 0) ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(D().Calls(22).size(), 1u + kRounds / 10) << "port 1's application was opened once";
  EXPECT_EQ(D().Count(93), 2u) << "each file was opened once at the driver";
}

// Lets the held driver calls go if the test has not finished by then, so a library that makes
// the removal wait for the held call fails the test instead of hanging it. A bound on completion,
// far above any real delay, not a measure of speed.
class Watchdog {
 public:
  explicit Watchdog(ScriptedDriver& driver)
      : thread_([this, &driver] {
          std::unique_lock<std::mutex> hold(m_);
          if (!cv_.wait_for(hold, std::chrono::seconds(60), [this] { return done_; })) {
            fired_ = true;
            driver.ReleaseHeld();
          }
        }) {}
  ~Watchdog() { Stop(); }
  // True when it had to let the held calls go.
  bool Stop() {
    {
      std::lock_guard<std::mutex> hold(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Each row: an operation on port 1 that calls the driver while it holds port 1's cache lock. The
// driver holds that call until the test lets it go; meanwhile the key on port 2 is pulled, and
// the removal must reach a waiting caller. Then the held call ends with its usual result, and
// the key comes back for the next row.
TEST_F(AppConcurrent, ARemovalIsNotHeldUpByAnotherPortsCallInTheDriver) {
  const Reply apps = Reply::NameList({"APP"});
  const Reply content = Reply::Data(Pattern(300));
  D().Set(20, apps);
  D().Set(26, Reply::NameList({"F"}));
  FileInfo(300);
  D().Set(28, content);
  const u32 app = Open("APP");
  u32 file = 0;
  struct Case {
    const char* why;
    u32 slot;
    Reply reply;
    std::function<u32()> call;
  } cases[] = {
      {"device information", 8, Reply{},
       [&] {
         DevInfoRecord info;
         return M().ObrGetDevInfo(1, &info);
       }},
      {"application list", 20, apps,
       [&] {
         u32 length = 0;
         return M().ObrEnumApp(1, nullptr, &length);
       }},
      {"attributes of a file being opened", 27, Reply::Record(Attr(300)),
       [&] { return M().ObrOpenFile(app, "F", &file); }},
      {"content of a file read the first time", 28, content,
       [&] {
         u8 out[16];
         return M().ObrReadFile(file, out, 0, sizeof out);
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    Reply held = c.reply;
    D().Set(c.slot, held.Held());
    D().ClearLog();
    std::atomic<bool> returned{false};
    u32 rc = 0xFFFFFFFF;
    std::thread slow([&] {
      rc = c.call();
      returned = true;
    });
    Watchdog watchdog(D());
    EXPECT_TRUE(D().AwaitEntries(c.slot, 1)) << "the call did not reach the driver";
    D().Unplug("Key-2");
    u32 port = 0, event = 0;
    EXPECT_EQ(M().ObrWaitForDevEvent(&port, &event, OBR_WAIT_BLOCK), 0u);
    EXPECT_FALSE(returned.load()) << "the removal was seen while port 1's call was in the driver";
    EXPECT_FALSE(watchdog.Stop()) << "the removal waited for the call on port 1";
    EXPECT_EQ(port, 2u);
    EXPECT_EQ(event, static_cast<u32>(OBR_EVENT_REMOVED));
    D().Set(c.slot, c.reply);
    D().ReleaseHeld();
    slow.join();
    EXPECT_EQ(rc, 0u);
    D().Plug("Key-2");
    EXPECT_EQ(M().ObrWaitForDevEvent(&port, &event, OBR_WAIT_BLOCK), 0u);
    EXPECT_EQ(port, 2u) << "the key is back on its port";
  }
  EXPECT_NE(file, 0u);
}

}  // namespace
}  // namespace obr::test
