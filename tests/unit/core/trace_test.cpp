#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/startup_settings.h"
#include "core/trace.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace obr {
namespace {

// The threads test traces from four threads at once, so access to g_debugLines goes through this
// lock.
std::mutex g_debugMutex;
std::vector<std::string> g_debugLines;

// Copies the text, so the pointer need not outlive the call. Each sink call adds one entry with
// its line end kept, which lets the length test count calls and measure whole lines.
void CaptureDebug(const char* line) {
  std::lock_guard<std::mutex> lock(g_debugMutex);
  g_debugLines.emplace_back(line);
}

// Eight digits and the terminator take 9 of the 16 bytes; 0x1F gives "0000001F".
std::string Hex8(u32 v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Lines of a text with carriage returns dropped (Windows text mode doubles them) and without the
// empty piece after the final line end.
std::vector<std::string> SplitLines(std::string text) {
  std::string clean;
  for (char c : text) {
    if (c != '\r') clean.push_back(c);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = clean.find('\n', start)) != std::string::npos; start = at + 1) {
    lines.push_back(clean.substr(start, at - start));
  }
  // A last piece without a line end still counts: "a\nb" gives two lines, while "a\n" gives one
  // because start then equals the size. Empty pieces in the middle are kept.
  if (start < clean.size()) lines.push_back(clean.substr(start));
  return lines;
}

const std::regex& PrefixPattern() {
  // The minus sign is optional because the ids are treated as signed ints; an id above 0x7FFFFFFF
  // shows as a negative number.
  static const std::regex pattern(R"(^\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{2,} pid=-?\d+,tid=-?\d+, )");
  return pattern;
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    UsePath(dir_.File(u"trace.log"));
    {
      std::lock_guard<std::mutex> lock(g_debugMutex);
      g_debugLines.clear();
    }
    SetDebugSinkForTest(CaptureDebug);
  }
  void TearDown() override {
    SetTraceLevel(0);
    SetTracePath("");
    SetDebugSinkForTest(nullptr);
  }

  void UsePath(const std::u16string& path) {
    path_ = path;
    const std::string ansi = test::Utf8(path);
    ASSERT_LT(ansi.size(), kTracePathBytes);
    SetTracePath(ansi.c_str());
  }
  static void Level(u32 level) { SetTraceLevel(level); }

  bool FileWritten() const { return test::FileExists(path_); }
  std::vector<std::string> RawFileLines() const {
    std::vector<u8> bytes;
    // An unreadable or missing file gives no lines, the same as an empty one; FileWritten tells
    // those two apart.
    if (!test::ReadFileBytes(path_, bytes)) return {};
    return SplitLines(std::string(bytes.begin(), bytes.end()));
  }
  // File lines with the prefix removed; a line without the prefix is kept as it stands.
  std::vector<std::string> FileLines() const {
    std::vector<std::string> out;
    for (const std::string& line : RawFileLines()) {
      if (line.empty()) continue;  // the empty line after an exit line's own "\r\n"
      out.push_back(std::regex_replace(line, PrefixPattern(), ""));
    }
    return out;
  }
  // Splits each captured entry, so the expected lists can be written without line ends.
  static std::vector<std::string> DebugLines() {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    std::vector<std::string> out;
    for (const std::string& line : g_debugLines) {
      for (const std::string& piece : SplitLines(line)) out.push_back(piece);
    }
    return out;
  }

  test::TempDir dir_{"obr-trace"};
  std::u16string path_;
};

TEST_F(TraceTest, LevelsChooseTheLinesAndTheirPlaces) {
  // Debug lines end in the id of the tracing thread. The writers below run on this thread, so its
  // id is the one to expect.
  const std::string tid = " TID = " + Hex8(platform::ThreadId());
  const std::vector<std::string> entryExit = {"++++++Op : start(hard)", "------Op : end (OK)",
                                              "------Op : end (err=0xC0450009)"};
  // The two places format numbers differently: 0x1F is "1f" in the file and "0000001F" on the
  // debug output, and an error code has its "0x" in the file only.
  const std::vector<std::string> everything = {"++++++Op : start(hard)",
                                               "...........u4Port: 1f",
                                               "Error (source/ObrionAPI.cpp 42): err",
                                               "100% done %s%n",
                                               "------Op : end (OK)",
                                               "------Op : end (err=0xC0450009)"};
  const std::vector<std::string> debugEntryExit = {
      "++++++Op : start(hard)" + tid, "------Op : end (OK)" + tid,
      "------Op : end (err=C0450009)" + tid};
  const std::vector<std::string> debugWithValues = {
      "++++++Op : start(hard)" + tid, "...........u4Port: 0000001F" + tid,
      "------Op : end (OK)" + tid, "------Op : end (err=C0450009)" + tid};
  struct Case {
    u32 level;
    bool fileExpected;
    std::vector<std::string> file;
    std::vector<std::string> debug;
    const char* why;
  } cases[] = {
      {0, false, {}, {}, "level 0: no file is created and the debug output stays silent"},
      {1, true, entryExit, debugEntryExit, "level 1: entry and exit lines, file and debug"},
      {3, true, entryExit, debugWithValues, "level 3: value lines only on the debug output"},
      {4, true, entryExit, debugWithValues, "level 4 is still below the detail lines"},
      {5, true, everything, debugWithValues, "level 5: value, error and message lines in the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The file is removed and the debug lines are cleared for each case, so that what is found
    // afterwards comes from this level and not from the case before.
    test::RemoveFile(path_);
    {
      std::lock_guard<std::mutex> lock(g_debugMutex);
      g_debugLines.clear();
    }
    Level(c.level);
    TraceEnter("Op");
    TraceValue("u4Port", 0x1F);
    TraceError("err", kUnitApi, 42);
    TraceMsg("100% done %s%n");  // a "%" in text is written as it stands
    // Called with both kinds of result: 0 becomes "end (OK)", another value becomes "end
    // (err=...)".
    TraceLeave("Op", 0);
    TraceLeave("Op", 0xC0450009);
    Level(0);
    EXPECT_EQ(FileWritten(), c.fileExpected);
    EXPECT_EQ(FileLines(), c.file);
    EXPECT_EQ(DebugLines(), c.debug);
  }
}

TEST_F(TraceTest, FileLinesCarryTheDatePidTidPrefix) {
  Level(1);
  TraceEnter("Op");
  Level(0);
  const std::vector<std::string> raw = RawFileLines();
  // Must be an ASSERT, since raw[0] is read below.
  ASSERT_EQ(raw.size(), 1u);
  const std::string pidTid = "pid=" + std::to_string(static_cast<int>(platform::ProcessId())) +
                             ",tid=" + std::to_string(static_cast<int>(platform::ThreadId())) +
                             ", ++++++Op : start(hard)";
  EXPECT_TRUE(std::regex_search(raw[0], PrefixPattern())) << raw[0];
  EXPECT_NE(raw[0].find(pidTid), std::string::npos) << raw[0];
}

TEST_F(TraceTest, HexDumpWrites32BytesPerLineUpTo2048) {
  std::vector<u8> data(3000);
  // 7 is odd, so the byte pattern repeats only after 256 bytes, or eight lines. A line taken from
  // a neighbouring offset therefore does not match.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7);
  auto hexOf = [&](std::size_t from, std::size_t count) {
    std::string out;
    char two[3];
    for (std::size_t i = from; i < from + count; ++i) {
      std::snprintf(two, sizeof two, "%02x", data[i]);
      out += two;
    }
    return out;
  };
  struct Case {
    u32 length;
    bool nullData;
    // Bytes expected on each line. A 0 is a line that exists but is empty, so {0} still asks for
    // one line.
    std::vector<std::size_t> lineBytes;
    const char* why;
  } cases[] = {
      {100, false, {32, 32, 32, 4}, "100 bytes: lines of 64, 64, 64 and 8 digits"},
      {32, false, {32}, "exactly one line"},
      {33, false, {32, 1}, "the 33rd byte starts a new line"},
      {0, false, {0}, "no data: an empty line"},
      {16, true, {0}, "null data: an empty line"},
      {2048, false, std::vector<std::size_t>(64, 32), "2048 bytes: 64 full lines"},
      {3000, false, std::vector<std::size_t>(64, 32), "more than 2048 stops after 2048"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::RemoveFile(path_);
    Level(5);
    TraceHexDump(5, c.nullData ? nullptr : data.data(), c.length);
    Level(0);
    // Raw lines are needed: dump lines carry no prefix, and FileLines would drop the empty line
    // expected for no data.
    const std::vector<std::string> lines = RawFileLines();
    ASSERT_EQ(lines.size(), c.lineBytes.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], hexOf(offset, c.lineBytes[i])) << "line " << i;
      offset += c.lineBytes[i];
    }
  }

  // The last case left a file behind, which would make the check for no file fail.
  test::RemoveFile(path_);
  Level(4);
  TraceHexDump(5, data.data(), 16);
  EXPECT_FALSE(FileWritten()) << "a dump above the trace level writes nothing";

  Level(5);
  TraceDump("pu1Data", data.data(), 2);
  Level(0);
  // The label has a line of its own, followed by the dump "0007" for the bytes 0 and 7.
  EXPECT_EQ(FileLines(), (std::vector<std::string>{"pu1Data", hexOf(0, 2)}));
}

// Composition stays within 500 bytes for a file line and 128 for a debug line (line end
// included), cutting the text.
TEST_F(TraceTest, LongTextIsCutToTheCompositionLimits) {
  const std::string longText(1000, 'x');
  Level(5);
  TraceMsg(longText.c_str());
  TraceEnter(longText.c_str());
  // A character here may need more than one byte in the narrow form, so this line is held only to
  // the upper bound and not to an exact length.
  std::u16string wide(1000, u'\u00e9');
  TraceWideMsg(wide.c_str());
  Level(0);

  const std::vector<std::string> raw = RawFileLines();
  ASSERT_EQ(raw.size(), 3u);
  for (const std::string& line : raw) {
    EXPECT_TRUE(std::regex_search(line, PrefixPattern()));
    EXPECT_LE(line.size(), 499u) << "499 bytes and the line end";
  }
  EXPECT_EQ(raw[0].size(), 499u);
  EXPECT_EQ(raw[0].back(), 'x');

  // Taken after the last trace call. A writer that reached CaptureDebug while this thread holds
  // the lock would try to lock the same non-recursive mutex again.
  std::lock_guard<std::mutex> lock(g_debugMutex);
  // Of the three calls only TraceEnter reaches the debug output. Its 127 characters and the
  // terminator make up the 128.
  ASSERT_EQ(g_debugLines.size(), 1u);
  EXPECT_EQ(g_debugLines[0].size(), 127u);
  EXPECT_EQ(g_debugLines[0].back(), '\n') << "a cut debug line keeps its line end";
}

TEST_F(TraceTest, WideTextIsWrittenInTheAnsiForm) {
  Level(5);
  TraceWideMsg(u"Device 1 %s");
  TraceWideMsg(nullptr);  // no text, no line
  TraceMsg(nullptr);
  Level(0);
  // A prefix without text would still show here as an empty string, because FileLines skips only
  // lines that are empty before the prefix is removed.
  EXPECT_EQ(FileLines(), (std::vector<std::string>{"Device 1 %s"}));
}

TEST_F(TraceTest, WritersLeaveTheLastErrorValueAlone) {
  struct Case {
    bool missingDirectory;
    const char* why;
  } cases[] = {
      {false, "the file opens and closes"},
      {true, "the file cannot be opened: nothing is written, nothing fails"},
  };
  const u8 bytes[4] = {1, 2, 3, 4};
  // UsePath overwrites path_, so the good path is saved before the loop.
  const std::u16string goodPath = path_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsePath(c.missingDirectory ? dir_.File(u"missing") + u"/x/trace.log" : goodPath);
    Level(5);
    std::vector<u32> seen;
    auto run = [&](auto writer) {
      // The marker is set again before each writer, so one that changes the value cannot affect
      // the result of the next.
      platform::SetLastError(0x1234);
      writer();
      seen.push_back(platform::LastError());
    };
    run([] { TraceEnter("Op"); });
    run([] { TraceValue("u4Port", 1); });
    run([] { TraceError("err", kUnitApi, 1); });
    run([] { TraceMsg("text"); });
    run([] { TraceWideMsg(u"text"); });
    run([&] { TraceHexDump(5, bytes, 4); });
    run([&] { TraceDump("label", bytes, 4); });
    run([] { TraceLeave("Op", 5); });
    run([] { DebugOut("text"); });
    Level(0);
    // One entry for each run call above; the 9 has to change when a writer is added or removed.
    EXPECT_EQ(seen, std::vector<u32>(9, 0x1234u));
    if (c.missingDirectory) {
      EXPECT_FALSE(FileWritten());
    }
  }
}

// The trace clock is shared by every writer; concurrent writers must not race on it.
class TraceThreads : public TraceTest {};

TEST_F(TraceThreads, WritersShareTheClockWithoutRaces) {
  Level(5);
  std::vector<std::thread> threads;
  // Four threads with 100 rounds of two calls make 800 writes to the same file.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) {
        TraceMsg("concurrent line");
        TraceValue("u4Value", static_cast<u32>(i));
      }
    });
  }
  // The threads must be joined before the level drops and the file is read, or lines could still
  // be on their way.
  for (auto& thread : threads) thread.join();
  Level(0);
  EXPECT_FALSE(RawFileLines().empty());
}

}  // namespace
}  // namespace obr
