// The application operations through the main table and the scripted driver: the list and its
// lengths, one driver open per application, names at the limit, deletions and the list kept by
// name when it is read after applications were opened.
#include <gtest/gtest.h>

#include <string>

#include "app_lib.h"

namespace obr::test {
namespace {

using Apps = AppLib;
using namespace std::string_literals;

TEST_F(Apps, EnumAppLengthsAndBuffers) {
  D().Queue(20, Reply::NameList({}));         // port 1: no applications
  D().Queue(20, Reply::NameList({"A", "BC"}));  // port 2: length 2 + 3 + 1
  struct Case {
    u32 port;
    bool buffer;
    u32 size;
    u32 rc, length;
    std::string written;  // what the buffer holds afterwards (0xEE: untouched)
    const char* why;
  } cases[] = {
      {1, false, 0, 0, 1, "", "empty device: a single NUL"},
      {1, true, 1, 0, 1, "\0"s, "one byte: one NUL"},
      {2, false, 99, 0, 6, "", "null buffer: the length"},
      {2, true, 6, 0, 6, "A\0BC\0\0"s, "exact buffer"},
      {2, true, 5, 0, 5, "\xEE\xEE\xEE\xEE\xEE", "one byte short: success, nothing written"},
      {2, true, 8, 0, 6, "A\0BC\0\0\0\0"s, "larger buffer: cleared over its size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string buf(c.size, '\xEE');
    u32 length = c.size;
    EXPECT_EQ(M().ObrEnumApp(c.port, c.buffer ? buf.data() : nullptr, &length), c.rc);
    EXPECT_EQ(length, c.length);
    if (c.buffer) {
      EXPECT_EQ(buf, c.written);
    }
  }
  EXPECT_EQ(D().Count(20), 2u) << "each port's list is read once";
  EXPECT_EQ(M().ObrEnumApp(1, nullptr, nullptr), RC_BAD_ARGUMENT);
}

TEST_F(Apps, PortErrorsComeBeforeAnyDriverCall) {
  u32 length = 0, h = 0;
  for (u32 port : {0u, 3u, 33u}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(M().ObrEnumApp(port, nullptr, &length), RC_BAD_PORT);
    EXPECT_EQ(M().ObrCreateApp(port, "A", "12345678", 8, 10, "123456", 6, 10, 0), RC_BAD_PORT);
    EXPECT_EQ(M().ObrOpenApp(port, "A", &h), RC_BAD_PORT);
    EXPECT_EQ(M().ObrDeleteApp(port, "A"), RC_BAD_PORT);
  }
  EXPECT_EQ(D().TotalCalls(), 0u);
}

TEST_F(Apps, TwoOpensShareOneDriverOpen) {
  const u32 first = Open("APP");
  const u32 second = Open("APP");
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(D().Count(22), 1u);
  EXPECT_NE(Open("APP", 2), first) << "the same name on another device is another application";
  u32 h = 0;
  EXPECT_EQ(M().ObrOpenApp(1, "APP", nullptr), RC_BAD_ARGUMENT);
  D().Answer(22, SAR_APPLICATION_NOT_EXISTS);
  EXPECT_EQ(M().ObrOpenApp(1, "GONE", &h), RC_APP_NOT_FOUND);
  D().BuiltIn(22);
  EXPECT_NE(Open("GONE"), 0u) << "the entry left without a handle is opened at the next call";
  EXPECT_EQ(D().Count(22), 4u);
}

TEST_F(Apps, NamesOfThirtyTwoCharactersAreRefused) {
  const std::string name31(31, 'N');
  const std::string name32(32, 'N');
  u32 h = 0;
  EXPECT_EQ(M().ObrOpenApp(1, name32.c_str(), &h), RC_BAD_ARGUMENT);
  EXPECT_EQ(D().Count(22), 0u) << "refused before the driver";
  EXPECT_EQ(M().ObrCreateApp(1, name32.c_str(), "12345678", 8, 10, "123456", 6, 10, 0),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(D().Count(92), 1u) << "created on the token, refused by the list";
  EXPECT_NE(Open(name31.c_str()), 0u);
}

TEST_F(Apps, CreateAppPassesRightAndModeAndKeepsTheListUnread) {
  struct Case {
    u32 flag;
    u32 rc, right, mode;
    const char* why;
  } cases[] = {
      {0, 0, DRV_RIGHT_USER, 3, "the user creates files; both PINs default"},
      {OBR_APP_FLAG_ANYONE_CREATES, 0, DRV_RIGHT_ANYONE, 3, "anyone creates files"},
      {OBR_APP_FLAG_CONFIGURED_MODE, 0, DRV_RIGHT_USER, 0, "mode from the settings (item 15: 0)"},
  };
  u32 n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = "APP" + std::to_string(n++);
    EXPECT_EQ(M().ObrCreateApp(1, name.c_str(), "ADMINPIN", 8, 5, "USER", 4, 6, c.flag), c.rc);
    const DriverCall call = D().Calls(92).back();
    EXPECT_EQ(call.Text(0), name);
    EXPECT_EQ(call.Text(1), "ADMINPIN");
    EXPECT_EQ(call.Text(2), "USER");
    EXPECT_EQ(call.Arg(3), 8u);
    EXPECT_EQ(call.Arg(4), 5u);
    EXPECT_EQ(call.Arg(6), 4u);
    EXPECT_EQ(call.Arg(7), 6u);
    EXPECT_EQ(call.Arg(8), c.right);
    EXPECT_EQ(call.Arg(9), c.mode);
  }
  EXPECT_EQ(M().ObrCreateApp(1, "X", "ADMINPIN", 8, 5, "USER", 4, 6, 0x00010000), RC_BAD_ARGUMENT);
  D().Answer(92, SAR_APPLICATION_EXISTS);
  EXPECT_EQ(M().ObrCreateApp(1, "Y", "ADMINPIN", 8, 5, "USER", 4, 6, 0), RC_APP_EXISTS);
  EXPECT_EQ(D().Count(92), 4u) << "a reserved flag bit is refused before the driver";
  EXPECT_EQ(D().Count(20), 0u);
  D().Set(20, Reply::NameList({"APP0", "APP1", "APP2", "OTHER"}));
  EXPECT_EQ(AppList(), "APP0\0APP1\0APP2\0OTHER\0\0"s) << "the created names did not mark it read";
  EXPECT_EQ(D().Count(20), 1u);
}

TEST_F(Apps, DeletingTheMiddleOfThreeKeepsTheOthersInOrder) {
  D().Set(20, Reply::NameList({"A", "B", "C"}));
  EXPECT_EQ(AppList(), "A\0B\0C\0\0"s);
  const u32 a = Open("A");
  const u32 c = Open("C");
  EXPECT_EQ(M().ObrDeleteApp(1, "B"), 0u);
  EXPECT_EQ(D().Calls(21).back().Text(0), "B");
  EXPECT_EQ(AppList(), "A\0C\0\0"s);
  EXPECT_EQ(Open("A"), a);
  EXPECT_EQ(Open("C"), c);
  EXPECT_EQ(D().Count(20), 1u);
  EXPECT_EQ(D().Count(22), 2u) << "the moved entries kept their handles";
  EXPECT_EQ(M().ObrDeleteApp(1, "NOT-LISTED"), 0u);
  EXPECT_EQ(D().Calls(21).back().Text(0), "NOT-LISTED") << "deleted on the token all the same";
}

TEST_F(Apps, DeletingTheLastListedMarksTheListUnread) {
  D().Set(20, Reply::NameList({"ONLY"}));
  EXPECT_EQ(AppList(), "ONLY\0\0"s);
  EXPECT_EQ(M().ObrDeleteApp(1, "ONLY"), 0u);
  D().Set(20, Reply::NameList({}));
  EXPECT_EQ(AppList(), "\0"s);
  EXPECT_EQ(D().Count(20), 2u) << "asked again after the last deletion";
}

TEST_F(Apps, AFailedDeleteLeavesTheApplicationOpenAndKnown) {
  const u32 h = Open("APP");
  D().Answer(21, SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(M().ObrDeleteApp(1, "APP"), RC_NOT_LOGGED_IN);
  EXPECT_EQ(Open("APP"), h);
  EXPECT_EQ(D().Count(22), 1u);
  u32 length = 0;
  EXPECT_EQ(M().ObrEnumFiles(h, nullptr, &length), 0u) << "its handle is still found";
}

TEST_F(Apps, ReadingTheListKeepsEachHandleWithItsName) {
  const u32 b = Open("B");
  const u32 a = Open("A");
  ASSERT_NE(a, b);
  D().Set(26, Reply::NameList({"F"}));
  FileInfo(10);
  u32 hFile = 0;
  ASSERT_EQ(M().ObrOpenFile(b, "F", &hFile), 0u);
  // The driver lists them in another order, with a third it had all along.
  D().Set(20, Reply::NameList({"A", "C", "B"}));
  EXPECT_EQ(AppList(), "A\0C\0B\0\0"s);
  EXPECT_EQ(Open("A"), a);
  EXPECT_EQ(Open("B"), b);
  EXPECT_EQ(D().Count(22), 2u);
  FileAttrRecord attr;
  EXPECT_EQ(M().ObrGetFileAttr(hFile, &attr), 0u) << "B's files stayed with B";
  D().ClearLog();
  EXPECT_EQ(FileList(b), "F\0"s);
  u32 length = 0;
  EXPECT_EQ(M().ObrEnumFiles(a, nullptr, &length), 0u);
  const auto lists = D().Calls(26);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].Arg(0), b) << "each list asked under its own application's handle";
  EXPECT_EQ(lists[1].Arg(0), a);
}

TEST_F(Apps, ListsFromTheDriverAreReadWithinTheirBuffer) {
  // 16 names of 31 characters fill 513 bytes; without its final NUL the list still ends.
  std::vector<std::string> names;
  std::string expected;
  for (char c = 'a'; c < 'a' + 16; ++c) {
    names.push_back(std::string(31, c));
    expected += names.back() + '\0';
  }
  expected += '\0';
  std::vector<u8> bytes;
  for (const auto& n : names) {
    bytes.insert(bytes.end(), n.begin(), n.end());
    bytes.push_back(0);
  }
  D().Set(20, Reply::Data(bytes));  // no final NUL
  EXPECT_EQ(AppList(), expected);
  // A list that fills the whole buffer without any NUL holds no whole name.
  D().Set(20, Reply::Data(std::vector<u8>(529, 'x')));
  EXPECT_EQ(AppList(2), "\0"s);
  // Seventeen names do not fit the list.
  std::vector<u8> many;
  for (int i = 0; i < 17; ++i) {
    const std::string n = "N" + std::to_string(i);
    many.insert(many.end(), n.begin(), n.end());
    many.push_back(0);
  }
  many.push_back(0);
  D().Set(20, Reply::Data(many));
  ASSERT_EQ(M().ObrDeleteApp(1, names[0].c_str()), 0u);
  for (std::size_t i = 1; i < names.size(); ++i) ASSERT_EQ(M().ObrDeleteApp(1, names[i].c_str()), 0u);
  u32 length = 0;
  EXPECT_EQ(M().ObrEnumApp(1, nullptr, &length), RC_BAD_ARGUMENT);
}

}  // namespace
}  // namespace obr::test
