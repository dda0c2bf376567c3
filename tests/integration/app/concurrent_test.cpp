// Threads sharing applications and files: lookups, cached reads and the rebuilds after writes run
// under the cache mutex, so every thread sees one handle per object and whole contents.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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

}  // namespace
}  // namespace obr::test
