// The start-up loader: defaults, checks and failure rules of every item, and the race-free
// publication of the trace path.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cfg_files.h"
#include "config/startup_settings.h"
#include "core/trace.h"
#include "lifecycle/gate_steps.h"
#include "ui/ui_params.h"

namespace obr::cfgtest {
namespace {

using Check = std::function<void(const StartupSettings&)>;

// The mandatory records with some replaced (same ID) and others added behind them.
Bytes WithItems(std::initializer_list<Rec> changes, std::initializer_list<u16> dropped = {}) {
  // The smallest set of records that loads. Level 0 and an empty path leave tracing off, and item
  // 0 has only four bytes, so the loaded header shows its alignment.
  std::vector<Rec> records = {{0x0000, {0x00, 0x00, 0x00, 0x01}},
                              {0x0008, Le32(0)},
                              {0x8004, Wide(u"")},
                              {0x8821, Wide(u"eight")},
                              {0x8001, Wide(u"oh-one")}};
  for (const Rec& c : changes) {
    bool replaced = false;
    for (Rec& r : records) {
      // A match is overwritten in place, so the record keeps its position and the block holds no
      // second record with that ID.
      if (r.id == c.id) {
        r.value = c.value;
        replaced = true;
      }
    }
    if (!replaced) records.push_back(c);
  }
  Bytes block;
  for (const Rec& r : records) {
    bool drop = false;
    // Dropping comes after the changes, so an ID that is both changed and dropped stays out of the
    // block.
    for (u16 d : dropped) drop = drop || d == r.id;
    if (drop) continue;
    const Bytes one = Records({r});
    block.insert(block.end(), one.begin(), one.end());
  }
  return block;
}

// Copies the path into a buffer local to the call, so the reader threads below can use this
// function at the same time. 260 bytes hold the longest path the tests load, 259 characters and
// the terminator.
std::string TracePath() {
  char path[260];
  ReadTracePath(path, sizeof path);
  return path;
}

// Loads `file` from a fresh directory after the reset the init gate does first.
u32 Load(const Bytes& file) {
  // The directory has to outlive the load, because the file is read from it; it is a local, so it
  // lives until the return value has been computed.
  test::TempDir dir("cfgload");
  const std::u16string path = dir.File(u"TovikCFG.bin");
  EXPECT_TRUE(test::WriteFileBytes(path, file));
  ResetStartupSettings();
  return LoadStartupSettingsFrom(path.c_str());
}

// Fills the record with values no load produces, so that a default that is not set shows.
void Scribble() {
  // Writes straight into the shared record the loader fills. The reset inside Load zeroes the
  // header, pinNameFlag and items 12 to 14 again, so for those four integers a default of 1 that
  // is not set shows as 0, not as 0x77777777.
  StartupSettings& s = Settings();
  std::memset(s.header, 0x77, sizeof s.header);
  s.pinNameFlag = s.item12 = s.item13 = s.item14 = s.createAppFlag = s.item17 = 0x77777777;
  std::strcpy(s.item8005, "stale");
  std::strcpy(s.extUiDigest, "stale");
  std::memset(s.item16, 0x77, sizeof s.item16);
  std::strcpy(s.item8821, "stale");
  std::strcpy(s.item8001, "stale");
  s.monitorWndClass[0] = u'?';
  s.monitorWndClass[1] = 0;
  std::strcpy(s.cspAppName, "stale");
}

// The settings, the trace level and path and the debug sink are shared by the whole process, so
// each case has to leave them reset for the next one.
class StartupSettingsTest : public ::testing::Test {
 protected:
  // Entry and exit lines of ObrSetPinNameFlag go nowhere when a case turns tracing on. The
  // loader's last step (the PIN-name flag to the UI) is wired as the library wires it at attach.
  void SetUp() override {
    SetDebugSinkForTest([](const char*) {});
    WireLifecycleSteps();
  }
  void TearDown() override {
    // Clears the trace level and path while the silent sink is still installed, and only then
    // gives the sink up.
    ResetStartupSettings();
    SetDebugSinkForTest(nullptr);
  }
};

TEST_F(StartupSettingsTest, MinimalFileLoadsWithEveryDefault) {
  Scribble();
  // Starts the UI's copy at 0, so the 1 expected at the end can only have come from this load.
  UiParams().m_u4PinNameFlag = 0;
  ASSERT_EQ(Load(FileImage(WithItems({}))), RC_OK);
  const StartupSettings& s = Settings();
  // The four bytes 00 00 00 01 of item 0 land at the end of the eight-byte field, behind four zero
  // bytes.
  EXPECT_EQ(Bytes(s.header, s.header + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(TraceLevel(), 0u);
  EXPECT_EQ(TracePath(), "");
  EXPECT_EQ(s.pinNameFlag, 1u);
  EXPECT_EQ(s.item12, 1u);
  EXPECT_EQ(s.item13, 1u);
  EXPECT_EQ(s.item14, 1u);
  EXPECT_STREQ(s.item8005, "");
  EXPECT_STREQ(s.extUiDigest, "");
  EXPECT_EQ(Bytes(s.item16, s.item16 + 16), Bytes(16, 0));
  EXPECT_STREQ(s.item8821, "eight");
  EXPECT_STREQ(s.item8001, "oh-one");
  EXPECT_EQ(std::u16string(s.monitorWndClass), u"VARNOKMONITORWNDCLASS");
  EXPECT_EQ(s.createAppFlag, 0u);
  EXPECT_EQ(s.item17, 0u);
  EXPECT_STREQ(s.cspAppName, "TovikCSPApp");
  EXPECT_EQ(UiParams().m_u4PinNameFlag, 1u) << "the flag reaches the UI at the end";
}

// Each row loads one file and checks the result code and the fields it affects. A value too long
// for its field has one of three outcomes: item 0, the trace path, items 15 and 16, 0x8007 and
// 0x8008 fail the load; item 11 and 0x8005 are ignored and keep their default; 0x8006 is emptied.
// Integers may be shorter than four bytes and replace only the low-order bytes, so 03 02 over the
// default 1 gives 0x0203.
TEST_F(StartupSettingsTest, EachItemFollowsItsRule) {
  const std::string digest32(32, 'a');
  // Builds 16 characters, a NUL and 15 more: 32 units in all. A check of the unit count alone
  // would accept it, while the text ends after 16.
  std::u16string digestWithNul = u"0123456789abcdef";
  digestWithNul.push_back(0);
  digestWithNul += u"0123456789abcde";
  auto text = [](std::size_t n, char c = 'x') { return std::u16string(n, static_cast<char16_t>(c)); };
  struct Case {
    Bytes file;
    u32 rc;
    // Null in the rows whose load fails; the loop then compares only the result code.
    Check check;
    const char* why;
  } cases[] = {
      {FileImage(WithItems({{0x0000, {0xAA, 0xBB, 0xCC}}})), RC_OK,
       [](const StartupSettings& s) {
         EXPECT_EQ(Bytes(s.header, s.header + 8), (Bytes{0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
       },
       "item 0 of 3 bytes is right-aligned behind zeros"},
      {FileImage(WithItems({{0x0000, Bytes(8, 0x11)}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_EQ(Bytes(s.header, s.header + 8), Bytes(8, 0x11)); },
       "item 0 of 8 bytes fills the field"},
      {FileImage(WithItems({{0x0000, Bytes(9, 0x11)}})), RC_BUFFER_TOO_SMALL, nullptr,
       "item 0 of 9 bytes"},
      {FileImage(WithItems({{0x0008, {5}}})), RC_OK,
       [](const StartupSettings&) { EXPECT_EQ(TraceLevel(), 5u); },
       "a one-byte trace level"},
      {FileImage(WithItems({{0x8004, Wide(u"/var/log/obr.log")}})), RC_OK,
       [](const StartupSettings&) { EXPECT_EQ(TracePath(), "/var/log/obr.log"); },
       "the trace path"},
      {FileImage(WithItems({{0x8004, Wide(text(259))}})), RC_OK,
       [](const StartupSettings&) { EXPECT_EQ(TracePath().size(), 259u); },
       "a trace path that just fits beside its terminator"},
      {FileImage(WithItems({{0x8004, Wide(text(260))}})), RC_BUFFER_TOO_SMALL, nullptr,
       "a trace path too long for its field fails the load"},
      {FileImage(WithItems({{0x000B, {2}}})), RC_OK,
       [](const StartupSettings& s) {
         // The value has to arrive twice: in the settings record and, through the loader's last
         // step, in the UI parameters.
         EXPECT_EQ(s.pinNameFlag, 2u);
         EXPECT_EQ(UiParams().m_u4PinNameFlag, 2u);
       },
       "item 11 as one byte 2"},
      {FileImage(WithItems({{0x000B, Bytes(5, 2)}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_EQ(s.pinNameFlag, 1u); },
       "item 11 too long is ignored and keeps its default"},
      {FileImage(WithItems({{0x000C, {0x03, 0x02}}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_EQ(s.item12, 0x0203u); },
       "two bytes replace the two low-order bytes of the default 1"},
      {FileImage(WithItems({{0x8005, Wide(text(300))}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_STREQ(s.item8005, ""); },
       "0x8005 too long is ignored: it stays empty"},
      {FileImage(WithItems({{0x8006, Wide(std::u16string(digest32.begin(), digest32.end()))}})),
       RC_OK, [&](const StartupSettings& s) { EXPECT_EQ(std::string(s.extUiDigest), digest32); },
       "a digest of 32 characters is kept"},
      {FileImage(WithItems({{0x8006, Wide(text(31, 'a'))}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_STREQ(s.extUiDigest, ""); },
       "31 characters: emptied, the extension UI is off"},
      {FileImage(WithItems({{0x8006, Wide(text(33, 'a'))}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_STREQ(s.extUiDigest, ""); }, "33 characters: emptied"},
      {FileImage(WithItems({{0x8006, Wide(text(70, 'a'))}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_STREQ(s.extUiDigest, ""); },
       "longer than its field: emptied, not a failed start"},
      {FileImage(WithItems({{0x8006, Wide(digestWithNul)}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_STREQ(s.extUiDigest, ""); },
       "32 units but a NUL inside: not 32 characters"},
      {FileImage(WithItems({{0x0010, {1, 2, 3}}})), RC_OK,
       [](const StartupSettings& s) {
         Bytes expected(16, 0);
         // The other 13 bytes must be zero. Scribble filled the field with 0x77, so a load that
         // copied only the three bytes would be noticed.
         expected[0] = 1, expected[1] = 2, expected[2] = 3;
         EXPECT_EQ(Bytes(s.item16, s.item16 + 16), expected);
       },
       "item 16 shorter than its field"},
      {FileImage(WithItems({{0x0010, Bytes(17, 1)}})), RC_BUFFER_TOO_SMALL, nullptr,
       "item 16 longer than its field fails"},
      {FileImage(WithItems({}), PlainItem(0x8007, Wide(u"PLAINCLASS"))), RC_OK,
       [](const StartupSettings& s) { EXPECT_EQ(std::u16string(s.monitorWndClass), u"PLAINCLASS"); },
       "0x8007 present only as the plain item is taken from there"},
      {FileImage(WithItems({{0x8007, Wide(u"BLOCK")}}), PlainItem(0x8007, Wide(u"PLAIN"))), RC_OK,
       [](const StartupSettings& s) { EXPECT_EQ(std::u16string(s.monitorWndClass), u"BLOCK"); },
       "the block's 0x8007 wins over the plain item"},
      {FileImage(WithItems({{0x8007, Wide(text(259))}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_EQ(std::u16string(s.monitorWndClass).size(), 259u); },
       "259 units and the terminator fill the field"},
      {FileImage(WithItems({{0x8007, Wide(text(260))}})), RC_BUFFER_TOO_SMALL, nullptr,
       "0x8007 too long fails"},
      {FileImage(WithItems({{0x000F, {0x01, 0x01}}, {0x0011, {9}}})), RC_OK,
       [](const StartupSettings& s) {
         // The bytes 01 01 fill the two low-order bytes of 0 and give 0x0101; the single byte 9
         // gives 9.
         EXPECT_EQ(s.createAppFlag, 0x0101u);
         EXPECT_EQ(s.item17, 9u);
       },
       "items 15 and 17 over their default 0"},
      {FileImage(WithItems({{0x000F, Bytes(5, 1)}})), RC_BUFFER_TOO_SMALL, nullptr,
       "item 15 too long fails"},
      {FileImage(WithItems({{0x8008, Wide(u"MyApp")}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_STREQ(s.cspAppName, "MyApp"); }, "application name"},
      {FileImage(WithItems({{0x8008, Wide(text(128))}})), RC_BUFFER_TOO_SMALL, nullptr,
       "application name too long fails"},
      {FileImage(WithItems({{0x8821, Wide(text(255))}})), RC_OK,
       [](const StartupSettings& s) { EXPECT_EQ(std::strlen(s.item8821), 255u); },
       "0x8821 fills its field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Scribbling before each row keeps a value loaded by the previous row from passing as this
    // row's result.
    Scribble();
    // A wrong result code ends the whole test here, since the check below would then look at
    // settings from a load that went differently.
    ASSERT_EQ(Load(c.file), c.rc);
    if (c.check) c.check(Settings());
  }
}

// Each of the first five rows leaves out one mandatory record, so every one of them is shown to be
// required by itself. The malformed row has a length field of 9 with only four bytes behind it.
TEST_F(StartupSettingsTest, MissingMandatoryItemsAndUnreadableFilesFailTheLoad) {
  struct Case {
    Bytes file;
    u32 rc;
    const char* why;
  } cases[] = {
      {FileImage(WithItems({}, {0x0000})), RC_NOT_FOUND, "item 0 missing"},
      {FileImage(WithItems({}, {0x0008})), RC_NOT_FOUND, "trace level missing"},
      {FileImage(WithItems({}, {0x8004})), RC_NOT_FOUND, "trace path missing"},
      {FileImage(WithItems({}, {0x8821})), RC_NOT_FOUND, "0x8821 missing"},
      {FileImage(WithItems({}, {0x8001})), RC_NOT_FOUND, "0x8001 missing"},
      {{}, RC_INVALID_HANDLE, "an empty file has no block"},
      {FileImage({0x00, 0x08, 0x00, 0x09, 1, 2, 3, 4}), RC_BAD_DATA, "a malformed file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Load(c.file), c.rc);
  }
  // Nothing is written into this new directory, so the path names a file that does not exist.
  test::TempDir dir("cfgload");
  EXPECT_EQ(LoadStartupSettingsFrom(dir.File(u"TovikCFG.bin").c_str()), RC_FILE_OPEN_FAILED);
  // This test program's own file name holds no "API", so it has no configuration file name.
  EXPECT_EQ(LoadStartupSettings(), RC_SIBLING_NAME_FAILED);
}

// The loader stores items as it goes and does not roll back. After a failure the record is a mix:
// items before the failing one come from the new file, later ones from the earlier load. Moving an
// item in the loader's order changes what this test sees.
TEST_F(StartupSettingsTest, AFailedLoadKeepsWhatItDidNotReach) {
  ASSERT_EQ(Load(FileImage(WithItems({{0x8008, Wide(u"First")}, {0x8004, Wide(u"/first")}}))), RC_OK);
  // Without 0x8001 the load stops before the application name.
  test::TempDir dir("cfgload");
  const std::u16string path = dir.File(u"TovikCFG.bin");
  ASSERT_TRUE(test::WriteFileBytes(path, FileImage(WithItems({{0x8004, Wide(u"/second")}}, {0x8001}))));
  // Calls the loader directly, because Load would reset first and clear the trace path left by the
  // first file.
  EXPECT_EQ(LoadStartupSettingsFrom(path.c_str()), RC_NOT_FOUND);
  EXPECT_STREQ(Settings().cspAppName, "First");
  EXPECT_EQ(TracePath(), "/second") << "the trace path was reached";
}

TEST_F(StartupSettingsTest, ResetClearsLevelPathHeaderAndTheFourIntegers) {
  // Loads a level and a path that are not the defaults, so the reset has something to clear. The
  // file has no application name, so the load also puts the default name in place.
  ASSERT_EQ(Load(FileImage(WithItems({{0x0008, Le32(5)}, {0x8004, Wide(u"/t")}}))), RC_OK);
  ResetStartupSettings();
  const StartupSettings& s = Settings();
  EXPECT_EQ(TraceLevel(), 0u);
  EXPECT_EQ(TracePath(), "");
  EXPECT_EQ(Bytes(s.header, s.header + 8), Bytes(8, 0));
  // After the load each of the four holds its default 1, which makes a sum of 4; the reset has to
  // bring it to 0.
  EXPECT_EQ(s.pinNameFlag + s.item12 + s.item13 + s.item14, 0u);
  EXPECT_STREQ(s.cspAppName, "TovikCSPApp") << "the rest is left to the next load";
}

TEST_F(StartupSettingsTest, ReadTracePathCutsToTheCallersBuffer) {
  SetTracePath("/var/log/obrion.log");
  // Five bytes take four characters and the terminator, so the path is cut to "/var".
  char small[5];
  ReadTracePath(small, sizeof small);
  EXPECT_STREQ(small, "/var");
  // A buffer of one byte has room for the terminator only. The 'x' shows that it really is
  // written.
  char one[1] = {'x'};
  ReadTracePath(one, 1);
  EXPECT_EQ(one[0], 0);
}

// Runs the loader on the file the build puts in the stage directory instead of one made by the
// test. A mandatory record missing from that file would fail here.
TEST_F(StartupSettingsTest, TheStagedDefaultConfigurationLoadsWithTracingOff) {
  const std::u16string path = test::NativePath(std::string(OBR_TEST_STAGE_DIR) + "/TovikCFG.bin");
  ASSERT_TRUE(test::FileExists(path)) << "the build stages TovikCFG.bin";
  ASSERT_EQ(LoadStartupSettingsFrom(path.c_str()), RC_OK);
  EXPECT_EQ(TraceLevel(), 0u);
  EXPECT_EQ(TracePath(), "");
}

// A re-initialisation reloads the settings while other threads trace: readers must only ever see
// one whole path or the other (or none), and ThreadSanitizer must see no race.
TEST(StartupSettingsConcurrent, TracePathReadersNeverSeeATornPath) {
  // This test has no fixture, so it installs the silent sink itself and undoes it, along with the
  // settings, at the end.
  SetDebugSinkForTest([](const char*) {});
  // The two paths differ greatly in length, 213 characters against 6, and part ways at the second
  // character. A copy taken halfway through a change would therefore match neither.
  const std::string a = "/var/log/" + std::string(200, 'a') + ".log";
  const std::string b = "/b.log";
  test::TempDir dir("cfgrace");
  const std::u16string fileA = dir.File(u"A.bin"), fileB = dir.File(u"B.bin");
  ASSERT_TRUE(test::WriteFileBytes(fileA, FileImage(WithItems({{0x8004, Wide(test::Utf16(a))}}))));
  ASSERT_TRUE(test::WriteFileBytes(fileB, FileImage(WithItems({{0x8004, Wide(test::Utf16(b))}}))));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, seen{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string p = TracePath();
        // An empty path is a valid reading: the writer resets the settings at the start of every
        // round, before the load publishes a path again.
        if (p != a && p != b && !p.empty()) torn.fetch_add(1);
        seen.fetch_add(1);
      }
    });
  }
  // Even rounds load file B and odd rounds file A, so the path published by the loader itself
  // keeps changing as well.
  for (int i = 0; i < 200; ++i) {
    ResetStartupSettings();
    ASSERT_EQ(LoadStartupSettingsFrom((i % 2 ? fileA : fileB).c_str()), RC_OK);
    // Adds 20 direct changes to each load, 4000 over the 200 rounds, which gives the readers far
    // more chances to meet a change than file loads alone. The last, k = 19, leaves path a in
    // place for the next reset to clear.
    for (int k = 0; k < 20; ++k) SetTracePath(k % 2 ? a.c_str() : b.c_str());
  }
  // The readers loop until this flag is set, so it must come before the joins, or they would never
  // return.
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  // Guards against an empty success: with no readings at all, the count of torn paths would be 0
  // too.
  EXPECT_GT(seen.load(), 0);
  ResetStartupSettings();
  SetDebugSinkForTest(nullptr);
}

}  // namespace
}  // namespace obr::cfgtest
