// The readable text format of `obr cfg` and its catalogue checks. The tool's parser is compiled
// into this program so its cases run natively and under Wine without starting the tool; the
// last tests start the staged tool itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../../tools/obr/cfg_text.cpp"
#include "cfg_files.h"

namespace obr::cfgtext {
namespace {

using cfgtest::Bytes;
using cfgtest::Le32;
using cfgtest::Wide;

// The result of ParseSource is dropped and the Config comes back even when lines were refused, so
// a caller that expects success has to pass `errorsOut` and find it empty before it uses the
// items.
Config Parse(std::string_view source, std::vector<LineError>* errorsOut = nullptr) {
  Config c;
  std::vector<LineError> errors;
  ParseSource(source, c, errors);
  if (errorsOut) *errorsOut = errors;
  return c;
}

// Each source is a single line, and the outcome is compared as ID plus raw value bytes. The C++
// compiler undoes one level of escaping first, so in the surrogate case the parser itself meets
// the escapes for 00E9, D83D and DE00 and has to turn them into the bytes E9 00 3D D8 00 DE. The
// expected literal of that case is encoded by the compiler, which makes it independent of the
// parser's own decoding.
TEST(CfgText, ParsesEachTypeAndForm) {
  struct Case {
    const char* source;
    u16 id;
    Bytes value;
    bool plain;
    const char* why;
  } cases[] = {
      {"trace-level u32 5", 0x0008, Le32(5), false, "a name and a u32"},
      {"8 u32 0x10", 0x0008, Le32(16), false, "a decimal ID and a hexadecimal number"},
      {"pin-name-flag u8 2", 0x000B, {2}, false, "a single byte"},
      {"0x000C u16 0x0203", 0x000C, {0x03, 0x02}, false, "two bytes, little-endian"},
      {"header hex 00AABB cc", 0x0000, {0x00, 0xAA, 0xBB, 0xCC}, false, "hex pairs in words"},
      {"setting-16 hex", 0x0010, {}, false, "an empty hex value"},
      {"trace-path text \"C:\\\\obrion\\\\t.log\"", 0x8004, Wide(u"C:\\obrion\\t.log"), false,
       "escaped backslashes"},
      {"trace-path text \"a \\\"b\\\" # c\" # comment", 0x8004, Wide(u"a \"b\" # c"), false,
       "quotes and a # inside, a comment behind"},
      {"setting-8005 text \"\\u00E9\\uD83D\\uDE00\"", 0x8005, Wide(u"\u00E9\U0001F600"), false,
       "\\u escapes, a surrogate pair"},
      {"setting-8005 text \"\xC3\xA9\"", 0x8005, Wide(u"\u00E9"), false, "UTF-8 in the source"},
      {"setting-8005 text \"\\uD800\"", 0x8005, {0x00, 0xD8}, false, "an unpaired surrogate unit"},
      {"  plain monitor-window-class text \"W\"  ", 0x8007, Wide(u"W"), true, "the plain item"},
      {"0x9999 text \"x\"\r", 0x9999, Wide(u"x"), false, "an unknown wide ID, CRLF line end"},
      {"\xEF\xBB\xBFtrace-level u32 1", 0x0008, Le32(1), false, "a byte-order mark at the start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<LineError> errors;
    const Config config = Parse(c.source, &errors);
    // This has to stop the case: after a refused line `items` may be empty, and the at(0) below
    // would then throw instead of showing the parser's message.
    ASSERT_TRUE(errors.empty()) << errors[0].words;
    // A plain line fills `plain` and sets `hasPlain`; other lines go to `items`. The flag in the
    // case says which of the two places to look at, and the check of `hasPlain` below catches an
    // item that was filed in the wrong one.
    const Item& item = c.plain ? config.plain : config.items.at(0);
    EXPECT_EQ(config.hasPlain, c.plain);
    EXPECT_EQ(item.id, c.id);
    EXPECT_EQ(item.value, c.value);
  }
}

TEST(CfgText, RefusesBadLinesWithTheirNumberAndAReason) {
  struct Case {
    const char* source;
    int line;
    const char* words;  // part of the message
    const char* why;
  } cases[] = {
      {"# c\nfoo u8 1", 2, "unknown item", "an item outside the catalogue by name"},
      {"0x10000 u8 1", 1, "unknown item", "an ID beyond 16 bits"},
      {"trace-level", 1, "type is missing", "no type"},
      {"trace-level u64 1", 1, "unknown type", "an unknown type"},
      {"trace-level u32 5 6", 1, "not a number", "two numbers"},
      {"pin-name-flag u8 256", 1, "not a number from 0 to 255", "beyond the type"},
      {"trace-level u32 -1", 1, "not a number", "no sign"},
      {"header text \"x\"", 1, "bit 15", "text for a raw item"},
      {"trace-path u32 1", 1, "holds UTF-16 text", "a number for a wide item"},
      {"trace-path text \"C:\\temp\"", 1, "unknown escape \\t", "a Windows path not escaped"},
      {"trace-path text \"open", 1, "no closing quote", "unclosed text"},
      {"trace-path text bare", 1, "double quotes", "text without quotes"},
      {"trace-path text \"a\" b", 1, "after the closing quote", "junk after the text"},
      {"trace-path text \"\\u12\"", 1, "four hexadecimal digits", "short \\u escape"},
      {"setting-8005 text \"\xC3\"", 1, "not valid UTF-8", "a cut UTF-8 sequence"},
      {"header hex 0A B", 1, "pairs", "an odd hex digit"},
      {"header hex 0G", 1, "not a hexadecimal byte", "not hex"},
      {"trace-level u32 1\ntrace-level u32 2", 2, "already given on line 1", "a duplicate"},
      {"plain 0x8007 text \"a\"\nplain 0x8009 text \"b\"", 2, "one plain item", "two plain items"},
      {"plain", 1, "missing", "plain without an item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<LineError> errors;
    Parse(c.source, &errors);
    // Guards errors[0] below, and also refuses a second message for the same mistake.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, c.line);
    // The test looks for a fragment, so the wording around it can change freely; rewording the
    // fragment itself means changing the table as well.
    EXPECT_NE(errors[0].words.find(c.words), std::string::npos) << errors[0].words;
  }
}

// Formatting has to pick a notation for each value that loses nothing, whatever its ID or length.
// The second formatting at the end shows that the text is stable too: reading it and writing it
// again changes no character.
TEST(CfgText, FormattedSourceReadsBackAsTheSameConfiguration) {
  // Characters that need care inside double quotes (the quote, the backslash, a tab), one beyond
  // ASCII, and one that takes two UTF-16 units.
  std::u16string awkward = u"q\"b\\c\t\u00E9\U0001F600";
  // Added as a unit because a string literal cannot name a lone surrogate. The unit before it is
  // the low half DE00 of the emoji, so DC00 finds no high half to pair with.
  awkward.push_back(0xDC00);  // an unpaired low surrogate
  // Also pushed separately: a NUL inside the literal would end the string when it is constructed
  // from a pointer.
  awkward.push_back(0);
  Config c;
  // The values cover the shapes a formatter can trip over: the largest u32, one and two bytes,
  // three bytes that fit no integer type, a wide ID whose three bytes are not whole UTF-16 units,
  // an empty value, and IDs without a catalogue name on both sides of bit 15.
  c.items = {{0x0000, {0, 0, 0, 1}},    {0x0008, Le32(0xFFFFFFFF)}, {0x000B, {2}},
             {0x000C, {1, 2}},          {0x000D, {1, 2, 3}},        {0x8004, Wide(awkward)},
             {0x8005, {0x41, 0x00, 0x42}}, {0x1234, {}},            {0xABCD, {9, 8}}};
  c.hasPlain = true;
  c.plain = {0x8007, Wide(u"PLAIN # not a comment")};
  const std::string source = FormatSource(c);
  std::vector<LineError> errors;
  Config back;
  ASSERT_TRUE(ParseSource(source, back, errors)) << source;
  EXPECT_EQ(back, c) << source;
  EXPECT_EQ(FormatSource(back), source);
}

// The expected block comes from the test's own Records. The first record is 00 08 00 04 01 00 00
// 00: ID and length are big-endian, while the number inside the value is little-endian. The three
// records take 8, 6 and 4 bytes, 18 in all.
TEST(CfgText, BlockRecordsRoundTrip) {
  const std::vector<Item> items = {{0x0008, Le32(1)}, {0x8004, Wide(u"p")}, {0x0010, {}}};
  Bytes block;
  ASSERT_TRUE(EncodeBlock(items, block));
  EXPECT_EQ(block, cfgtest::Records({{0x0008, Le32(1)}, {0x8004, Wide(u"p")}, {0x0010, {}}}));
  std::vector<Item> back;
  ASSERT_TRUE(DecodeBlock(block.data(), block.size(), back));
  EXPECT_EQ(back, items);
  // The last record has an empty value and consists of its 4-byte head alone, so cutting one byte
  // leaves 3 bytes that cannot even state an ID and a length.
  EXPECT_FALSE(DecodeBlock(block.data(), block.size() - 1, back)) << "a cut record";
  // 0x10000 is one more than the 16-bit length field can hold; cut to 16 bits it would read as 0,
  // so the encoder has to refuse it.
  EXPECT_FALSE(EncodeBlock({{0x0042, Bytes(0x10000)}}, block)) << "too long for a record";
}

// Check judges a parsed configuration without starting the library. An error stands for a start
// that fails, a warning for a value that is ignored or replaced. The limits match those the
// loader's own tests use, such as 128 characters for the application name and 260 for the window
// class, so a change of a field size touches both.
TEST(CfgText, CheckForeseesWhatTheLibraryWillDo) {
  // The five items that have to be present; an empty text is enough for three of them. Most cases
  // append one line to this, so that the single finding can come from that line alone. The case
  // with just the trace level lacks the other four and therefore counts 4 errors.
  const std::string mandatory =
      "header hex 00\ntrace-level u32 0\ntrace-path text \"\"\nsetting-8821 text \"\"\n"
      "setting-8001 text \"\"\n";
  struct Case {
    std::string source;
    std::size_t errors, warnings;
    const char* words;  // part of the first error, else of the first warning
    const char* why;
  } cases[] = {
      {mandatory, 0, 0, "", "the five required items"},
      {"trace-level u32 0", 4, 0, "header (0x0000) is missing", "required items missing"},
      {mandatory + "csp-app-name text \"" + std::string(128, 'x') + "\"", 1, 0,
       "the library does not start", "a text too long for its field"},
      {mandatory + "setting-12 hex 01 02 03 04 05", 0, 1, "keeps the default",
       "a number too long for an item whose failures are ignored"},
      {mandatory + "ext-ui-digest text \"abc\"", 0, 1, "extension UI will not be used",
       "a digest of the wrong length"},
      {mandatory + "ext-ui-digest text \"" + std::string(32, 'g') + "\"", 0, 1,
       "not 32 hexadecimal digits", "32 characters, not all hex"},
      {mandatory + "pin-name-flag u32 7", 0, 1, "the dialogs use 1", "a flag out of range"},
      {mandatory + "plain 0x8005 text \"x\"", 0, 1, "only monitor-window-class",
       "another item as the plain item"},
      {mandatory + "monitor-window-class text \"" + std::string(260, 'w') + "\"", 1, 0,
       "does not start", "a window class too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<LineError> errors;
    const Config config = Parse(c.source, &errors);
    ASSERT_TRUE(errors.empty()) << errors[0].words;
    const Findings f = Check(config);
    EXPECT_EQ(f.errors.size(), c.errors);
    EXPECT_EQ(f.warnings.size(), c.warnings);
    // One branch is a temporary, so the whole expression yields a temporary string, and binding it
    // to a const reference keeps it alive to the end of the loop body. Without any finding `first`
    // is empty and the two counts above decide the case.
    const std::string& first = !f.errors.empty()     ? f.errors[0]
                               : !f.warnings.empty() ? f.warnings[0]
                                                     : std::string();
    EXPECT_NE(first.find(c.words), std::string::npos) << first;
  }
}

// The staged file is what the format defines for the tree's readable source, byte for byte;
// since the definition does not depend on the platform, the Linux and Windows builds stage the
// same file.
TEST(CfgText, TheStagedDefaultIsTheLayoutOfItsSource) {
  Bytes source;
  ASSERT_TRUE(test::ReadFileBytes(
      test::NativePath(std::string(OBR_TEST_SOURCE_DIR) + "/resources/config/TovikCFG.txt"),
      source));
  Config config;
  std::vector<LineError> errors;
  ASSERT_TRUE(ParseSource(std::string_view(reinterpret_cast<const char*>(source.data()), source.size()),
                          config, errors));
  // Warnings are left out on purpose of this check: they do not keep the library from starting.
  EXPECT_TRUE(Check(config).errors.empty());
  // The comparison below builds the image with nothing behind the block, so a plain item in the
  // source would have to be added there as well.
  ASSERT_FALSE(config.hasPlain);
  Bytes block;
  ASSERT_TRUE(EncodeBlock(config.items, block));
  Bytes staged;
  ASSERT_TRUE(test::ReadFileBytes(
      test::NativePath(std::string(OBR_TEST_STAGE_DIR) + "/TovikCFG.bin"), staged));
  // Covers the head of the file too: four zero bytes, the padded length in little-endian order and
  // the padding count, then the enciphered block.
  EXPECT_EQ(staged, cfgtest::FileImage(block));
}

// The manual page is what the item table makes of it, so the two cannot drift apart; after a
// change of the table, `obr cfg items --man > docs/man/TovikCFG.bin.5` writes it again.
TEST(CfgText, TheManualPageIsMadeFromTheItemTable) {
  Bytes page;
  ASSERT_TRUE(test::ReadFileBytes(
      test::NativePath(std::string(OBR_TEST_SOURCE_DIR) + "/docs/man/TovikCFG.bin.5"), page));
  const std::string made = ManualPage();
  EXPECT_EQ(std::string(page.begin(), page.end()), made);
  for (const CfgItem& e : Catalogue()) {
    EXPECT_NE(made.find(Hex4(e.id)), std::string::npos) << e.name;
  }
}

// ---- the staged tool ---------------------------------------------------------------------------

bool OnWindows() { return std::string(OBR_TEST_LIB_SUFFIX) == ".dll"; }

// The quotes keep a path with spaces together as one argument. Nothing inside is escaped, so the
// path must not contain a double quote itself.
std::string Quoted(const std::u16string& path) { return "\"" + test::Utf8(path) + "\""; }

// Runs the staged obr with the staged library; its output (both streams) goes to `output`.
// True when it exits with 0.
bool RunObr(const std::string& arguments, const std::u16string& output) {
  const std::string stage = OBR_TEST_STAGE_DIR;
  const std::u16string obr = test::NativePath(stage + (OnWindows() ? "/obr.exe" : "/obr"));
  // Naming the library explicitly ties the run to the staged build, whatever the tool would pick
  // by itself.
  const std::u16string lib = test::NativePath(stage + "/TovikAPI" + OBR_TEST_LIB_SUFFIX);
  // The redirection replaces the contents of `output`, so a log reused by several runs holds just
  // the latest one.
  std::string command = Quoted(obr) + " --library " + Quoted(lib) + " " + arguments + " > " +
                        Quoted(output) + " 2>&1";
  // cmd.exe drops the outermost pair of quotes of a command that starts with one.
  if (OnWindows()) command = "\"" + command + "\"";
  return std::system(command.c_str()) == 0;
}

// The result of the read is not checked, because the text mostly serves as a failure message or is
// searched by the caller.
std::string TextOf(const std::u16string& path) {
  Bytes bytes;
  test::ReadFileBytes(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

TEST(CfgTool, NewThenShowReadsBackIdentically) {
  test::TempDir dir("cfgtool");
  // All five required items are here, since `new` refuses a source without them. The lines are not
  // in ID order, so the comparison with the file image also covers the order in which the records
  // are written.
  const std::string source =
      "header hex AA BB CC\n"
      "trace-level u32 0\n"
      "trace-path text \"C:\\\\obrion\\\\trace.log\"\n"
      "pin-name-flag u8 2\n"
      "setting-12 u16 0x0203\n"
      "setting-8005 text \"h\\u00E9llo \\\"quoted\\\" # kept\"\n"
      "setting-16 hex 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n"
      "setting-8821 text \"\"\n"
      "setting-8001 text \"oh-one\"\n"
      "0x1234 hex 01 02 03\n"
      "plain monitor-window-class text \"CLASS\"\n";
  const std::u16string src = dir.File(u"src.txt"), a = dir.File(u"a.bin"), b = dir.File(u"b.bin");
  // `shown` is kept apart from `log` because it is used as a source later; a run logged into it
  // would overwrite that source.
  const std::u16string shown = dir.File(u"show.txt"), log = dir.File(u"log.txt");
  ASSERT_TRUE(test::WriteFileBytes(src, Bytes(source.begin(), source.end())));
  ASSERT_TRUE(RunObr("cfg new " + Quoted(a) + " " + Quoted(src), log)) << TextOf(log);

  // The file is the layout of its source, on every platform alike.
  Config config;
  std::vector<LineError> errors;
  ASSERT_TRUE(ParseSource(source, config, errors));
  Bytes block;
  ASSERT_TRUE(EncodeBlock(config.items, block));
  Bytes written;
  ASSERT_TRUE(test::ReadFileBytes(a, written));
  // The plain item follows the enciphered block unenciphered: 07 80 for the ID, 0A 00 for its 10
  // bytes, then the five UTF-16 units of CLASS.
  EXPECT_EQ(written, cfgtest::FileImage(block, cfgtest::PlainItem(0x8007, Wide(u"CLASS"))));

  ASSERT_TRUE(RunObr("cfg show " + Quoted(a), shown)) << TextOf(shown);
  Config back;
  // Both output streams were sent to `shown`, so anything the tool printed that is not valid
  // source makes this parse fail.
  ASSERT_TRUE(ParseSource(TextOf(shown), back, errors)) << TextOf(shown);
  EXPECT_EQ(back, config) << "show prints what new wrote";
  ASSERT_TRUE(RunObr("cfg new " + Quoted(b) + " " + Quoted(shown), log)) << TextOf(log);
  Bytes again;
  ASSERT_TRUE(test::ReadFileBytes(b, again));
  EXPECT_EQ(again, written) << "the output of show is a source for the same file";

  // This changes `a`, so it has to come after the comparisons with `written`. The command names no
  // type, yet `get` must report the value as a u32.
  ASSERT_TRUE(RunObr("cfg set " + Quoted(a) + " trace-level 5", log)) << TextOf(log);
  ASSERT_TRUE(RunObr("cfg get " + Quoted(a) + " trace-level", shown));
  EXPECT_EQ(TextOf(shown).substr(0, 5), "u32 5");
}

// The failing commands run one after the other in the same directory; the count at the end then
// shows that none of them left anything there.
TEST(CfgTool, AFailedWriteLeavesTheFileAsItWas) {
  test::TempDir dir("cfgtool");
  const std::u16string target = dir.File(u"TovikCFG.bin"), src = dir.File(u"bad.txt");
  const std::u16string log = dir.File(u"log.txt");
  // Seven bytes, two short of the nine that precede the block in a configuration file. They serve
  // twice: as contents a refused `new` must not touch, and as the malformed input for `show`.
  const Bytes before = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_TRUE(test::WriteFileBytes(target, before));
  const std::string bad = "trace-level u32 0\n";  // the other required items are missing
  ASSERT_TRUE(test::WriteFileBytes(src, Bytes(bad.begin(), bad.end())));
  EXPECT_FALSE(RunObr("cfg new " + Quoted(target) + " " + Quoted(src), log));
  EXPECT_NE(TextOf(log).find("is missing"), std::string::npos) << TextOf(log);
  Bytes now;
  ASSERT_TRUE(test::ReadFileBytes(target, now));
  EXPECT_EQ(now, before);

  EXPECT_FALSE(RunObr("cfg show " + Quoted(target), log)) << "a header cut short is a malformed file";
  EXPECT_NE(TextOf(log).find("0xC0450036"), std::string::npos) << TextOf(log);
  EXPECT_FALSE(RunObr("cfg set " + Quoted(dir.File(u"absent.bin")) + " trace-level 1", log));
  EXPECT_NE(TextOf(log).find("0xC0450019"), std::string::npos) << TextOf(log);
  // The three files expected are the target, the source and the log. `set` on a missing file
  // therefore must not have created absent.bin either.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir.Path()))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace obr::cfgtext
