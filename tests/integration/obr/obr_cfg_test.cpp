// obr cfg writing a file that other runs write at the same time: every run's change survives,
// and the file is never left half written.
#include <gtest/gtest.h>

#include <memory>

#include "obr_runner.h"

namespace obr::test {
namespace {

using ObrCfg = ObrTest;

// Starts eight obr processes that each set a different item of one configuration file, then reads
// every item back. A run that wrote back a stale copy of the file would lose another's change and
// show up here.
TEST_F(ObrCfg, ConcurrentSetsOfDifferentItemsAllSurvive) {
  const std::string cfg = InHome("TovikCFG.bin");
  ASSERT_TRUE(CopyFileTo(Utf16(StagedFile("TovikCFG.bin")), Utf16(cfg)));
  struct Setting {
    const char* item;
    const char* value;
  } settings[] = {{"pin-name-flag", "2"}, {"setting-12", "12"},   {"setting-13", "13"},
                  {"setting-14", "14"},   {"create-app-flag", "1"}, {"setting-17", "17"},
                  {"csp-app-name", "Concurrent"}, {"setting-8005", "eight-oh-oh-five"}};
  std::vector<std::unique_ptr<Process>> runs;
  for (const Setting& s : settings) {
    runs.push_back(std::make_unique<Process>());
    // All runs are started before any is waited for, so that they can overlap.
    ASSERT_TRUE(Start(*runs.back(), {"cfg", "set", cfg, s.item, s.value}));
  }
  for (std::unique_ptr<Process>& p : runs) {
    const ProcessResult r = p->Wait(120000);
    EXPECT_EQ(r.status, 0) << Printed(r);
  }
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.item);
    const JsonValue v = RunJson({"cfg", "get", cfg, s.item});
    // A value of digits alone is expected bare, as 12; any other is expected with its quotes, as
    // "Concurrent".
    EXPECT_EQ(v["value"].text, std::string(s.value).find_first_not_of("0123456789") == std::string::npos
                                   ? std::string(s.value)
                                   : "\"" + std::string(s.value) + "\"");
  }
  EXPECT_FALSE(FileExists(Utf16(cfg + ".lock"))) << "the lock file goes with the last writer";
}

}  // namespace
}  // namespace obr::test
