// The file operations through the main table and the scripted driver: the content cache, read
// ranges, rights, the file list and its buffer, and handles that outlive a write or a deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_lib.h"

namespace obr::test {
namespace {

using namespace std::string_literals;

class Files : public AppLib {
 protected:
  void SetUp() override {
    AppLib::SetUp();
    if (HasFatalFailure()) return;
    app_ = Open("APP");
    ASSERT_NE(app_, 0u);
    D().ClearLog();
  }
  u32 OpenFile(const char* name) {
    u32 h = 0;
    EXPECT_EQ(M().ObrOpenFile(app_, name, &h), 0u) << name;
    return h;
  }
  // What slot 94 says of a file handle: its name and application.
  void HandleNames(const std::string& name, u32 hApp) {
    Reply r = Reply::Text(name);
    r.words = {hApp};
    D().Set(94, r);
  }
  u32 app_ = 0;
};

TEST_F(Files, SmallFilesAreReadOnceWhole) {
  const std::vector<u8> content = Pattern(200);
  FileInfo(200);
  D().Set(28, Reply::Data(content));
  const u32 h = OpenFile("F");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    u8 out[16];
    ASSERT_EQ(M().ObrReadFile(h, out, 100, 16), 0u);
    EXPECT_EQ(std::memcmp(out, content.data() + 100, 16), 0);
  }
  const auto reads = D().Calls(28);
  ASSERT_EQ(reads.size(), 1u) << "the second read is served from memory";
  EXPECT_EQ(reads[0].Arg(0), app_);
  EXPECT_EQ(reads[0].Text(0), "F");
  EXPECT_EQ(reads[0].Arg(2), 0u);
  EXPECT_EQ(reads[0].Arg(3), 200u);
}

TEST_F(Files, ContentsCachedDuringALoginAreReadAgainAfterIt) {
  // A file only the user may read, cached while logged in, must not be served from memory once
  // the login has ended: the next read goes to the token, which checks the right again.
  struct Case {
    const char* why;
    void (*endLogin)(ObrFunctionList& m, ScriptedDriver& d, u32 hApp);
  } cases[] = {
      {"the PIN state is cleared",
       [](ObrFunctionList& m, ScriptedDriver&, u32 hApp) {
         EXPECT_EQ(m.ObrClearPin(hApp, OBR_PIN_USER), 0u);
       }},
      {"a wrong PIN is given",
       [](ObrFunctionList& m, ScriptedDriver& d, u32 hApp) {
         d.Set(16, Reply::Words({2}, SAR_PIN_INCORRECT));
         EXPECT_NE(m.ObrVerifyPin(hApp, "wrong", 5, OBR_PIN_USER), 0u);
       }},
  };
  const std::vector<u8> content = Pattern(64);
  FileInfo(64, DRV_RIGHT_USER);
  D().Set(28, Reply::Data(content));
  const u32 h = OpenFile("F");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    D().ClearLog();
    u8 out[8];
    ASSERT_EQ(M().ObrReadFile(h, out, 0, 8), 0u);
    ASSERT_EQ(M().ObrReadFile(h, out, 0, 8), 0u);
    ASSERT_LE(D().Calls(28).size(), 1u) << "cached while logged in";
    c.endLogin(M(), D(), app_);
    const std::size_t before = D().Calls(28).size();
    ASSERT_EQ(M().ObrReadFile(h, out, 0, 8), 0u);
    EXPECT_EQ(D().Calls(28).size(), before + 1) << "read from the token again";
  }
}

TEST_F(Files, TheCacheLimitAndReadRanges) {
  struct Case {
    u32 size;
    u32 offset, length;
    u32 rc;
    u32 driverReads;  // over two identical reads
    const char* why;
  } cases[] = {
      {10239, 5000, 100, 0, 1, "just below the limit: cached"},
      {10240, 5000, 100, 0, 2, "at the limit: every read goes to the driver"},
      {200, 200, 1, RC_BAD_ARGUMENT, 0, "offset equal to the size"},
      {200, 199, 2, RC_BAD_ARGUMENT, 0, "one byte beyond the end"},
      {200, 0, 0, RC_BAD_ARGUMENT, 0, "nothing asked"},
      {200, 199, 1, 0, 1, "the last byte"},
  };
  u32 n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FileInfo(c.size);
    D().Set(28, Reply::Data(Pattern(c.size)));
    const std::string name = "F" + std::to_string(n++);
    const u32 h = OpenFile(name.c_str());
    const u32 before = D().Count(28);
    std::vector<u8> out(c.length + 1);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(M().ObrReadFile(h, out.data(), c.offset, c.length), c.rc);
    }
    EXPECT_EQ(D().Count(28) - before, c.driverReads);
    if (c.size >= 10240 && c.rc == 0) {
      const DriverCall read = D().Calls(28).back();
      EXPECT_EQ(read.Arg(2), c.offset);
      EXPECT_EQ(read.Arg(3), c.length);
    }
  }
  u8 out[4];
  EXPECT_EQ(M().ObrReadFile(0x03000777, out, 0, 4), RC_FILE_NOT_FOUND);
  EXPECT_EQ(M().ObrReadFile(OpenFile("F0"), nullptr, 0, 4), RC_BAD_ARGUMENT);
}

TEST_F(Files, AShortDriverReadFailsAndCachesNothing) {
  FileInfo(200);
  D().Set(28, Reply::Data(Pattern(150)));  // the driver hands over only 150 bytes
  const u32 small = OpenFile("SMALL");
  u8 out[16];
  EXPECT_EQ(M().ObrReadFile(small, out, 0, 16), RC_BAD_DATA);
  D().Set(28, Reply::Data(Pattern(200)));
  EXPECT_EQ(M().ObrReadFile(small, out, 0, 16), 0u);
  EXPECT_EQ(D().Count(28), 2u) << "the failed read cached nothing";

  FileInfo(20000);
  D().Set(28, Reply::Data(Pattern(10)));
  const u32 large = OpenFile("LARGE");
  std::vector<u8> big(100);
  EXPECT_EQ(M().ObrReadFile(large, big.data(), 0, 100), RC_BAD_DATA);
  D().Answer(28, SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(M().ObrReadFile(large, big.data(), 0, 100), RC_NOT_LOGGED_IN);
  EXPECT_EQ(M().ObrReadFile(small, out, 0, 16), 0u) << "the cached file needs no driver";
}

TEST_F(Files, RightsAreMappedBothWays) {
  struct Case {
    u32 library, driver;
  } cases[] = {{OBR_RIGHT_ANYONE, DRV_RIGHT_ANYONE},
               {OBR_RIGHT_USER, DRV_RIGHT_USER},
               {OBR_RIGHT_ADMIN, DRV_RIGHT_ADMIN},
               {OBR_RIGHT_NOBODY, DRV_RIGHT_NONE}};
  u32 n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    const std::string name = "R" + std::to_string(n++);
    D().Set(27, Reply::Record(Attr(64, c.driver, c.driver)));
    ASSERT_EQ(M().ObrCreateFile(app_, name.c_str(), 64, c.library, c.library, 0), 0u);
    const DriverCall create = D().Calls(24).back();
    EXPECT_EQ(create.Arg(2), 64u);
    EXPECT_EQ(create.Arg(3), c.driver);
    EXPECT_EQ(create.Arg(4), c.driver);
    FileAttrRecord attr;
    std::memset(&attr, 0xEE, sizeof attr);
    ASSERT_EQ(M().ObrGetFileAttr(OpenFile(name.c_str()), &attr), 0u);
    EXPECT_EQ(std::string(attr.m_szFileName), name);
    EXPECT_EQ(attr.m_u4FileSize, 64u);
    EXPECT_EQ(attr.m_u4ReadRight, c.library);
    EXPECT_EQ(attr.m_u4WriteRight, c.library);
    EXPECT_EQ(attr.m_u4Reserved1, 0u);
    EXPECT_EQ(attr.m_u4Reserved2[0] | attr.m_u4Reserved2[1], 0u);
  }
  D().Set(27, Reply::Record(Attr(64, 0x42, 0x42)));
  FileAttrRecord attr;
  ASSERT_EQ(M().ObrGetFileAttr(OpenFile("ODD"), &attr), 0u);
  EXPECT_EQ(attr.m_u4ReadRight, OBR_RIGHT_ANYONE) << "a driver value outside the table";

  const u32 creates = D().Count(24);
  EXPECT_EQ(M().ObrCreateFile(app_, "BAD", 64, 3, 0, 0), 1u);
  EXPECT_EQ(M().ObrCreateFile(app_, "BAD", 64, 0, 3, 0), 1u);
  EXPECT_EQ(M().ObrCreateFile(app_, "BAD", 0, 0, 0, 0), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrCreateFile(app_, nullptr, 64, 0, 0, 0), RC_BAD_ARGUMENT);
  EXPECT_EQ(D().Count(24), creates) << "refused before the driver";
  D().Answer(24, SAR_FILE_ALREADY_EXIST);
  EXPECT_EQ(M().ObrCreateFile(app_, "R0", 64, 0, 0, 0), RC_FILE_EXISTS);
}

TEST_F(Files, OpenGivesOneHandlePerFile) {
  FileInfo(32);
  const u32 first = OpenFile("F");
  EXPECT_EQ(OpenFile("F"), first);
  EXPECT_EQ(D().Count(93), 1u);
  EXPECT_NE(OpenFile("G"), first);
  u32 h = 0;
  D().Answer(27, SAR_FILE_NOT_EXIST);
  EXPECT_EQ(M().ObrOpenFile(app_, "NONE", &h), RC_FILE_NOT_FOUND);
  EXPECT_EQ(M().ObrOpenFile(0x07000999, "F", &h), RC_NOT_FOUND) << "an application not opened";
  EXPECT_EQ(M().ObrOpenFile(app_, std::string(33, 'n').c_str(), &h), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrOpenFile(app_, "F", nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(D().Count(93), 2u);
}

TEST_F(Files, EnumFilesNeverWritesBeyondTheBuffer) {
  D().Set(26, Reply::NameList({"AB", "C"}));  // length 3 + 2
  FileInfo(8);
  struct Case {
    bool buffer;
    u32 size;
    u32 rc, length;
    std::string written;
    const char* why;
  } cases[] = {
      {false, 0, 0, 5, "", "null buffer: names and their NULs"},
      {true, 5, 0, 5, "AB\0C\0"s, "exact buffer"},
      {true, 4, RC_BUFFER_TOO_SMALL, 5, "\xEE\xEE\xEE\xEE", "one byte short: the needed length"},
      {true, 7, 0, 5, "AB\0C\0\0\0"s, "larger buffer: cleared first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string buf(c.size + 1, '\xEE');
    u32 length = c.size;
    EXPECT_EQ(M().ObrEnumFiles(app_, c.buffer ? buf.data() : nullptr, &length), c.rc);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(buf.back(), '\xEE') << "nothing beyond the size given";
    if (c.buffer) {
      EXPECT_EQ(buf.substr(0, c.size), c.written);
    }
  }
  EXPECT_EQ(D().Count(26), 1u);
  EXPECT_EQ(D().Count(27), 2u);
  u32 length = 0;
  EXPECT_EQ(M().ObrEnumFiles(app_, nullptr, nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrEnumFiles(0x07000999, nullptr, &length), RC_NOT_FOUND);
}

TEST_F(Files, HandlesOutliveAWriteAndADeletion) {
  D().Set(26, Reply::NameList({"F", "G"}));
  FileInfo(100);
  D().Set(28, Reply::Data(Pattern(100, 1)));
  const u32 f = OpenFile("F");
  const u32 g = OpenFile("G");
  EXPECT_EQ(FileList(app_), "F\0G\0"s) << "opened before the list was read: kept";
  u8 out[4];
  ASSERT_EQ(M().ObrReadFile(f, out, 0, 4), 0u);

  HandleNames("F", app_);
  const std::vector<u8> data = {9, 9, 9, 9};
  D().Set(28, Reply::Data(Pattern(100, 50)));
  ASSERT_EQ(M().ObrWriteFile(f, data.data(), 10, 4), 0u);
  const DriverCall write = D().Calls(29).back();
  EXPECT_EQ(write.Arg(0), app_);
  EXPECT_EQ(write.Text(0), "F");
  EXPECT_EQ(write.Arg(2), 10u);
  EXPECT_EQ(write.Arg(4), 4u);
  EXPECT_EQ(D().Count(26), 2u) << "the list was read again";
  ASSERT_EQ(M().ObrReadFile(f, out, 0, 4), 0u) << "the handle still works";
  EXPECT_EQ(out[0], Pattern(100, 50)[0]) << "the content was fetched again";
  FileAttrRecord attr;
  EXPECT_EQ(M().ObrGetFileAttr(g, &attr), 0u);
  EXPECT_EQ(OpenFile("F"), f);
  EXPECT_EQ(D().Count(93), 2u);

  D().Set(26, Reply::NameList({"G"}));
  ASSERT_EQ(M().ObrDeleteFile(app_, "F"), 0u);
  EXPECT_EQ(D().Calls(25).back().Text(0), "F");
  EXPECT_EQ(M().ObrGetFileAttr(f, &attr), RC_FILE_NOT_FOUND) << "the deleted file's handle";
  EXPECT_EQ(M().ObrGetFileAttr(g, &attr), 0u) << "the other file's handle";
  EXPECT_EQ(FileList(app_), "G\0"s);
}

TEST_F(Files, AWriteThatReachedTheTokenSucceeds) {
  D().Set(26, Reply::NameList({"F"}));
  FileInfo(100);
  const std::vector<u8> data = {1, 2, 3};
  // A handle the library never handed out, of a file of the open application.
  HandleNames("F", app_);
  EXPECT_EQ(M().ObrWriteFile(0x03000777, data.data(), 0, 3), 0u);
  EXPECT_EQ(D().Count(26), 1u) << "the application named by the driver was refreshed";
  // Of an application the library does not hold at all.
  HandleNames("F", 0x07000999);
  EXPECT_EQ(M().ObrWriteFile(0x03000778, data.data(), 0, 3), 0u);

  D().Answer(94, SAR_INVALIDHANDLEERR);
  EXPECT_EQ(M().ObrWriteFile(0x03000779, data.data(), 0, 3), RC_INVALID_HANDLE);
  HandleNames("F", app_);
  EXPECT_EQ(M().ObrWriteFile(0x03000779, nullptr, 0, 3), RC_BAD_ARGUMENT);
  EXPECT_EQ(M().ObrWriteFile(0x03000779, data.data(), 0, 0), RC_BAD_ARGUMENT);
  D().Answer(29, SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(M().ObrWriteFile(0x03000779, data.data(), 0, 3), RC_NOT_LOGGED_IN);
  EXPECT_EQ(D().Count(29), 3u);
}

}  // namespace
}  // namespace obr::test
