#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include "config/startup_settings.h"
#include "core/context.h"
#include "core/driver.h"
#include "core/init_gate.h"
#include "core/module_path.h"
#include "core/result.h"
#include "core/trace.h"
#include "device/device_api.h"
#include "lifecycle/driver_loader.h"
#include "platform/platform.h"
#include "support/core_mutexes.h"
#include "support/temp_dir.h"

namespace obr {
namespace {

enum Step { kSettings, kDriver, kScan, kThread, kStop, kStepCount, kNone = kStepCount };

// Stand-ins for the steps the gate runs: each counts its calls; the one named by g_failAt fails
// with g_failCode.
std::array<std::atomic<int>, kStepCount> g_calls;
std::atomic<int> g_failAt{kNone};
std::atomic<u32> g_failCode{0};
std::atomic<u32> g_settingsDelayMs{0};
// When set, the settings stand-in turns detailed tracing on into this file (the gate resets the
// settings just before, as the real loader would then fill them).
char g_tracePath[260] = "";

u32 Run(Step step) {
  g_calls[step].fetch_add(1);
  return g_failAt.load() == step ? g_failCode.load() : 0;
}
u32 FakeSettings() {
  if (u32 ms = g_settingsDelayMs.load()) platform::SleepMs(ms);
  if (g_tracePath[0] != 0) {
    SetTracePath(g_tracePath);
    SetTraceLevel(5);
  }
  return Run(kSettings);
}
u32 FakeDriver() { return Run(kDriver); }
u32 FakeScan() { return Run(kScan); }
u32 FakeThread() { return Run(kThread); }
u32 FakeStop() {
  g_calls[kStop].fetch_add(1);
  return 0;
}

const GateSteps kStandIns{FakeSettings, FakeDriver, FakeScan, FakeThread, FakeStop};

class InitGate : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureLibraryMutexes();
    if (HasFatalFailure()) return;
    Ctx().initialised.store(0);
    ResetCalls();
    g_failAt.store(kNone);
    g_settingsDelayMs.store(0);
    g_tracePath[0] = 0;
    SetGateStepsForTest(&kStandIns);
  }
  void TearDown() override {
    SetGateStepsForTest(nullptr);
    Ctx().initialised.store(0);
    SetTraceLevel(0);
    SetTracePath("");
  }
  // The scan step fails with 0x0A000001, and the settings step turns detailed tracing on into a
  // file in `dir`; its path, or empty when it cannot be used.
  static std::u16string FailScanWithTrace(const test::TempDir& dir) {
    if (!dir.Ok()) return {};
    const std::u16string log = dir.File(u"trace.log");
    const std::string ansi = test::Utf8(log);
    if (ansi.size() >= sizeof g_tracePath) return {};
    std::memcpy(g_tracePath, ansi.c_str(), ansi.size() + 1);
    g_failAt.store(kScan);
    g_failCode.store(0x0A000001);
    return log;
  }
  static std::string ReadTrace(const std::u16string& log) {
    std::vector<u8> bytes;
    EXPECT_TRUE(test::ReadFileBytes(log, bytes));
    return std::string(bytes.begin(), bytes.end());
  }
  static void ResetCalls() {
    for (auto& c : g_calls) c.store(0);
  }
  static std::array<int, kStepCount> Calls() {
    std::array<int, kStepCount> out{};
    for (int i = 0; i < kStepCount; ++i) out[i] = g_calls[i].load();
    return out;
  }
};

using CallCounts = std::array<int, kStepCount>;

TEST_F(InitGate, FailingStepLeavesItUninitialisedAndTheNextCallRetries) {
  struct Case {
    Step failAt;
    u32 code;
    CallCounts calls;  // settings, driver, scan, thread, stop
    const char* why;
  } cases[] = {
      {kSettings, RC_FILE_OPEN_FAILED, {1, 0, 0, 0, 1}, "no configuration file"},
      {kDriver, RC_NOT_FOUND, {1, 1, 0, 0, 1}, "the driver library cannot be loaded"},
      {kDriver, RC_NO_MEMORY, {1, 1, 0, 0, 1}, "the driver lacks its table export"},
      {kScan, 0x0A000001, {1, 1, 1, 0, 1}, "the scan fails: a driver code, untranslated"},
      {kThread, 8, {1, 1, 1, 1, 1}, "the event thread cannot be created: a system code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Ctx().initialised.store(0);
    ResetCalls();
    g_failAt.store(c.failAt);
    g_failCode.store(c.code);
    EXPECT_EQ(AssertObrionInit(), c.code);
    EXPECT_EQ(Ctx().initialised.load(), 0u);
    EXPECT_EQ(Calls(), c.calls);

    // The cause is gone: the next call runs the whole sequence again and succeeds.
    g_failAt.store(kNone);
    ResetCalls();
    EXPECT_EQ(AssertObrionInit(), 0u);
    EXPECT_EQ(Ctx().initialised.load(), 1u);
    EXPECT_EQ(Calls(), (CallCounts{1, 1, 1, 1, 0}));

    // Initialised: the flag answers without running anything.
    EXPECT_EQ(AssertObrionInit(), 0u);
    EXPECT_EQ(Calls(), (CallCounts{1, 1, 1, 1, 0}));
  }
}

TEST_F(InitGate, FailureWritesTheErrorLineAndTheResult) {
  test::TempDir dir("obr-gate");
  const std::u16string log = FailScanWithTrace(dir);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(AssertObrionInit(), 0x0A000001u);
  SetTraceLevel(0);

  const std::string text = ReadTrace(log);
  EXPECT_NE(text.find("Error (source/ObrionAPIAux.cpp "), std::string::npos) << text;
  EXPECT_NE(text.find("...........lresult: a000001"), std::string::npos) << text;
  EXPECT_NE(text.find("------AssertObrionInit : end (err=0xA000001)"), std::string::npos) << text;
}

// A failed gate inside the three gated operations: the gate's own error line and "lresult" come
// first; ObrEnumDev and ObrWaitForDevEvent add their own pair, ObrLockDev only its exit line.
TEST_F(InitGate, GatedOperationsTraceAFailedGateTheirOwnWay) {
  test::TempDir dir("obr-gate");
  const std::u16string log = FailScanWithTrace(dir);
  ASSERT_FALSE(log.empty());
  u32 port = 0, event = 0, count = 0;
  struct Case {
    const char* name;
    std::function<u32()> op;
    std::size_t ownErrorLines;
    std::size_t resultLines;
  } cases[] = {
      {"ObrEnumDev", [&] { return ObrEnumDev(nullptr, &count); }, 1, 2},
      {"ObrWaitForDevEvent", [&] { return ObrWaitForDevEvent(&port, &event, 0); }, 1, 2},
      {"ObrLockDev", [&] { return ObrLockDev(1); }, 0, 1},
  };
  auto countOf = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test::WriteFileBytes(log, {}));
    const u32 expected = TranslateDriverCode(0x0A000001, 0);
    EXPECT_EQ(c.op(), expected);
    SetTraceLevel(0);
    const std::string text = ReadTrace(log);
    EXPECT_EQ(countOf(text, "Error (source/ObrionAPIAux.cpp "), 1u) << text;
    EXPECT_EQ(countOf(text, "Error (source/ObrionAPI.cpp "), c.ownErrorLines) << text;
    EXPECT_EQ(countOf(text, "...........lresult: "), c.resultLines) << text;
    char exitLine[96];
    std::snprintf(exitLine, sizeof exitLine, "------%s : end (err=0x%X)", c.name, expected);
    EXPECT_EQ(countOf(text, exitLine), 1u) << text;
  }
}

TEST_F(InitGate, ModuleNameWithoutApiFailsOnEveryCall) {
  // This test program's own file name holds no "API", so the real driver step cannot name its
  // driver library.
  wchar16 driver[kPathUnits];
  ASSERT_EQ(BuildOwnSiblingPath(Sibling::DriverLibrary, driver), 0xFFFFFFFFu)
      << "the test program's name must not contain API";
  const GateSteps withRealDriverStep{FakeSettings, InitGMAPI, FakeScan, FakeThread, FakeStop};
  SetGateStepsForTest(&withRealDriverStep);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(AssertObrionInit(), 0xFFFFFFFFu);
    EXPECT_EQ(Ctx().initialised.load(), 0u);
    EXPECT_FALSE(DriverLoaded());
  }
  EXPECT_EQ(g_calls[kScan].load(), 0);
}

class InitGateThreads : public InitGate {};

TEST_F(InitGateThreads, TwoThreadsOnAFreshGateInitialiseOnce) {
  // The first thread stays inside the settings step long enough for the second to reach the
  // mutex; both must come back with 0 and the steps run once.
  g_settingsDelayMs.store(30);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Ctx().initialised.store(0);
    ResetCalls();
    std::atomic<int> ready{0};
    std::atomic<u32> results[2] = {{0xDEAD}, {0xDEAD}};
    auto enter = [&](int i) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      results[i].store(AssertObrionInit());
    };
    std::thread a(enter, 0), b(enter, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0].load(), 0u);
    EXPECT_EQ(results[1].load(), 0u);
    EXPECT_EQ(Calls(), (CallCounts{1, 1, 1, 1, 0}));
    EXPECT_EQ(Ctx().initialised.load(), 1u);
  }
}

}  // namespace
}  // namespace obr
