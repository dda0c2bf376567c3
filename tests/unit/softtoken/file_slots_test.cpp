// File slots of the software token driver: creation with its space accounting, the rights, reads
// and writes at the edges of a file, and file handles.
#include <cstring>

#include "harness.h"

namespace obr::sttest {
namespace {

// Each test starts on a new token with its application open and the user logged in, so files under
// the user right can be created, read and written until a test clears or changes the login.
class SoftTokenFile : public SoftTokenTest {
 protected:
  void SetUp() override {
    SoftTokenTest::SetUp();
    // The space is small enough for a test to fill to the last byte; the creation test below
    // counts on exactly 2048.
    Create("KeyA", [](SoftTokenCreateParams& p) { p.m_u4TotalSpace = 2048; });
    hDev_ = Connect("KeyA");
    hApp_ = OpenApp(hDev_);
    LoginUser(hApp_);
  }
  // Asks the driver again on each call, so the figure follows the creations and deletions made so
  // far.
  u32 FreeSpace() {
    DrvDevInfo info;
    EXPECT_EQ(T().GetDevInfo(hDev_, &info), SAR_OK);
    return info.m_u4FreeSpace;
  }
  u32 hDev_ = 0, hApp_ = 0;
};

// The rows run in order and build on each other. The first leaves a 16-byte file, which the
// "exists" row then collides with and which leaves 2048 - 16 = 2032 bytes free. So 2033 bytes are
// refused, 2032 are accepted, and after that not even one byte fits. Moving or removing a row
// changes what the later ones should return.
TEST_F(SoftTokenFile, CreateChecksNamesSizesRightsAndSpace) {
  struct Case {
    std::string name;
    u32 size, read, write, rc;
    const char* why;
  } cases[] = {
      {std::string(32, 'n'), 16, DRV_RIGHT_ANYONE, DRV_RIGHT_USER, SAR_OK, "32-byte name fills the record"},
      {std::string(33, 'n'), 16, DRV_RIGHT_ANYONE, DRV_RIGHT_USER, SAR_NAMELENERR, "33-byte name"},
      {"", 16, DRV_RIGHT_ANYONE, DRV_RIGHT_USER, SAR_NAMELENERR, "empty name"},
      {"zero", 0, DRV_RIGHT_ANYONE, DRV_RIGHT_USER, SAR_INVALIDPARAMERR, "size 0"},
      {"odd", 16, 0x02, DRV_RIGHT_USER, SAR_INVALIDPARAMERR, "read right outside the four"},
      {"odd", 16, DRV_RIGHT_USER, 0x11, SAR_INVALIDPARAMERR, "write right outside the four"},
      {std::string(32, 'n'), 16, DRV_RIGHT_ANYONE, DRV_RIGHT_USER, SAR_FILE_ALREADY_EXIST, "exists"},
      {"big", 2048 - 16 + 1, DRV_RIGHT_ANYONE, DRV_RIGHT_USER, SAR_NO_ROOM, "one byte more than is free"},
      {"big", 2048 - 16, DRV_RIGHT_ANYONE, DRV_RIGHT_USER, SAR_OK, "exactly what is free"},
      {"more", 1, DRV_RIGHT_ANYONE, DRV_RIGHT_USER, SAR_NO_ROOM, "full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(T().CreateFile(hApp_, c.name.c_str(), c.size, c.read, c.write), c.rc);
  }
  EXPECT_EQ(FreeSpace(), 0u);
  // A null name is a bad parameter, while the empty name above is a length error. The token is
  // full at this point, so the answer also shows that the parameter counts before the lack of
  // room.
  EXPECT_EQ(T().CreateFile(hApp_, nullptr, 1, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_INVALIDPARAMERR);
  ASSERT_EQ(T().DeleteFile(hApp_, "big"), SAR_OK);
  EXPECT_EQ(FreeSpace(), 2048u - 16u) << "deleting gives the space back";
  EXPECT_EQ(T().DeleteFile(hApp_, "big"), SAR_FILE_NOT_EXIST);
}

// Names run from f0 to f31 at one byte each, so only 32 of the 2048 bytes are used. The refusal of
// f32 therefore comes from the number of files and not from the space.
TEST_F(SoftTokenFile, ThirtyTwoFilesFitInAnApplication) {
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(T().CreateFile(hApp_, ("f" + std::to_string(i)).c_str(), 1, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
  }
  EXPECT_EQ(T().CreateFile(hApp_, "f32", 1, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_NO_ROOM);
  // The first call passes no buffer and only learns the size; the second passes that size back in
  // along with a buffer of that length.
  u32 size = 0;
  ASSERT_EQ(T().EnumFiles(hApp_, nullptr, &size), SAR_OK);
  std::vector<char> list(size);
  ASSERT_EQ(T().EnumFiles(hApp_, list.data(), &size), SAR_OK);
  EXPECT_EQ(SplitList(list.data(), size).size(), 32u);
}

// One file is made per right, named after the right's decimal value, and the rows find it again by
// that name. Administrator and user are separate here: the administrator is refused what only the
// user may do, and the right for no one refuses both.
TEST_F(SoftTokenFile, RightsAreEnforcedAgainstTheSecurityState) {
  const u32 rights[] = {DRV_RIGHT_ANYONE, DRV_RIGHT_USER, DRV_RIGHT_ADMIN, DRV_RIGHT_NONE};
  for (u32 r : rights) {
    std::string name = "r" + std::to_string(r);
    // Reading and writing get the same right, so one expected result per row serves both calls.
    ASSERT_EQ(T().CreateFile(hApp_, name.c_str(), 4, r, r), SAR_OK);
  }
  enum Who { kNobody, kUser, kAdmin };
  struct Case {
    Who who;
    u32 right;
    bool allowed;
  } cases[] = {
      {kNobody, DRV_RIGHT_ANYONE, true}, {kNobody, DRV_RIGHT_USER, false},
      {kNobody, DRV_RIGHT_ADMIN, false}, {kNobody, DRV_RIGHT_NONE, false},
      {kUser, DRV_RIGHT_ANYONE, true},   {kUser, DRV_RIGHT_USER, true},
      {kUser, DRV_RIGHT_ADMIN, false},   {kUser, DRV_RIGHT_NONE, false},
      {kAdmin, DRV_RIGHT_ANYONE, true},  {kAdmin, DRV_RIGHT_USER, false},
      {kAdmin, DRV_RIGHT_ADMIN, true},   {kAdmin, DRV_RIGHT_NONE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.who) + " on right " + std::to_string(c.right));
    // Without this a login from an earlier row would carry over and the "nobody" and single-role
    // rows would prove nothing.
    ASSERT_EQ(T().ClearSecureState(hApp_), SAR_OK);
    if (c.who == kUser) LoginUser(hApp_);
    if (c.who == kAdmin) LoginAdmin(hApp_);
    std::string name = "r" + std::to_string(c.right);
    u8 data[4] = {1, 2, 3, 4};
    u32 len = 0;
    // The same code is expected when the wrong role is logged in, and for the right that nobody
    // can meet.
    u32 expected = c.allowed ? SAR_OK : SAR_USER_NOT_LOGGED_IN;
    EXPECT_EQ(T().ReadFile(hApp_, name.c_str(), 0, 4, data, &len), expected) << "read";
    EXPECT_EQ(T().WriteFile(hApp_, name.c_str(), 0, data, 4), expected) << "write";
    DrvFileAttr attr;
    EXPECT_EQ(T().GetFileInfo(hApp_, name.c_str(), &attr), SAR_OK) << "attributes need no right";
    EXPECT_EQ(static_cast<u32>(attr.m_u4ReadRights), c.right);
  }
  // The last row leaves the administrator logged in; the two deletions must run with nobody logged
  // in.
  ASSERT_EQ(T().ClearSecureState(hApp_), SAR_OK);
  EXPECT_EQ(T().DeleteFile(hApp_, "r16"), SAR_USER_NOT_LOGGED_IN) << "deleting needs the write right";
  EXPECT_EQ(T().DeleteFile(hApp_, "r255"), SAR_OK);
}

// Writes are all or nothing while reads are cut short at the end of the file. With 10 bytes,
// writing 7 at offset 4 is refused because 11 > 10, but reading 10 at offset 6 succeeds with 10 -
// 6 = 4. Offset 10 is still valid for both, offset 11 for neither.
TEST_F(SoftTokenFile, ReadsAndWritesStayInsideTheFile) {
  ASSERT_EQ(T().CreateFile(hApp_, "f", 10, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
  const u8 data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Write {
    u32 offset, size, rc;
    const char* why;
  } writes[] = {
      {0, 10, SAR_OK, "the whole file"},
      {9, 1, SAR_OK, "the last byte"},
      {10, 0, SAR_OK, "nothing at the end"},
      {10, 1, SAR_INDATALENERR, "past the end"},
      {4, 7, SAR_INDATALENERR, "running past the end"},
      {11, 0, SAR_INDATALENERR, "offset beyond the size"},
      {1, 0xFFFFFFFFu, SAR_INDATALENERR, "a size that wraps"},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.why);
    // Byte i of the file gets the value i in every accepted write, so the reads below can compare
    // with the same array. Offsets from 10 on use the start of the array to keep the pointer
    // inside it. In the wrapping row, 1 + 0xFFFFFFFF is 0 in 32 bits, so a plain sum would look as
    // if it fitted.
    EXPECT_EQ(T().WriteFile(hApp_, "f", w.offset, data + (w.offset < 10 ? w.offset : 0), w.size), w.rc);
  }
  struct Read {
    u32 offset, size, rc, got;
    const char* why;
  } reads[] = {
      {0, 10, SAR_OK, 10, "the whole file"},
      {6, 10, SAR_OK, 4, "fewer bytes at the end"},
      {10, 5, SAR_OK, 0, "nothing left at the end"},
      {11, 1, SAR_INDATALENERR, 0, "offset beyond the size"},
      {3, 0xFFFFFFFFu, SAR_OK, 7, "a huge size reads to the end"},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.why);
    u8 out[16];
    // 0xEE does not occur in the data, so a byte written too far stands out. The longest read
    // gives 10 bytes, so the guard byte at out[r.got] stays inside the 16.
    std::memset(out, 0xEE, sizeof out);
    // An odd starting value shows that the driver sets the length itself, even when it reads 0
    // bytes.
    u32 len = 12345;
    EXPECT_EQ(T().ReadFile(hApp_, "f", r.offset, r.size, out, &len), r.rc);
    // After a refused read the test makes no demand on the length or the buffer.
    if (r.rc != SAR_OK) continue;
    EXPECT_EQ(len, r.got);
    EXPECT_EQ(std::memcmp(out, data + r.offset, r.got), 0);
    EXPECT_EQ(out[r.got], 0xEE) << "nothing written beyond what was read";
  }
  u32 len = 0;
  u8 out[4];
  EXPECT_EQ(T().ReadFile(hApp_, "f", 0, 4, out, nullptr), SAR_INVALIDPARAMERR);
  EXPECT_EQ(T().ReadFile(hApp_, "nope", 0, 4, out, &len), SAR_FILE_NOT_EXIST);
  EXPECT_EQ(T().WriteFile(hApp_, "nope", 0, data, 4), SAR_FILE_NOT_EXIST);
  EXPECT_EQ(T().WriteFile(hApp_, "f", 0, nullptr, 4), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenFile, ContentsAndAttributesAreKept) {
  ASSERT_EQ(T().CreateFile(hApp_, "cert", 300, DRV_RIGHT_ANYONE, DRV_RIGHT_ADMIN), SAR_OK);
  DrvFileAttr attr;
  // Filling with 0xAB first means that the zeros checked after the name must come from the driver.
  std::memset(&attr, 0xAB, sizeof attr);
  ASSERT_EQ(T().GetFileInfo(hApp_, "cert", &attr), SAR_OK);
  EXPECT_EQ(std::string(attr.m_szFileName), "cert");
  // "cert" takes indexes 0 to 3, so everything from 4 on is terminator and padding.
  for (std::size_t i = 4; i < sizeof attr.m_szFileName; ++i) EXPECT_EQ(attr.m_szFileName[i], 0);
  EXPECT_EQ(static_cast<u32>(attr.m_u4FileSize), 300u);
  EXPECT_EQ(static_cast<u32>(attr.m_u4ReadRights), DRV_RIGHT_ANYONE);
  EXPECT_EQ(static_cast<u32>(attr.m_u4WriteRights), DRV_RIGHT_ADMIN);
  EXPECT_EQ(T().GetFileInfo(hApp_, "none", &attr), SAR_FILE_NOT_EXIST);
  EXPECT_EQ(T().GetFileInfo(hApp_, "cert", nullptr), SAR_INVALIDPARAMERR);

  // A new file reads as zeros; what is written is read back by another instance of the driver.
  u8 out[300];
  u32 len = 0;
  ASSERT_EQ(T().ReadFile(hApp_, "cert", 0, 300, out, &len), SAR_OK);
  for (u8 b : out) ASSERT_EQ(b, 0);
  // The write right belongs to the administrator, and the user login from the fixture would not
  // meet it. The read above needed no login.
  LoginAdmin(hApp_);
  std::vector<u8> data(300);
  // The values wrap at 256, for example 37 * 7 = 259 is stored as 3, and the pattern repeats only
  // after 256 bytes, so shifted data would not match.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7);
  ASSERT_EQ(T().WriteFile(hApp_, "cert", 0, data.data(), 300), SAR_OK);
  // A copy under another path loads as a module with its own globals, so the bytes it returns must
  // come from the store and not from memory of the first driver. It needs no login, as anyone may
  // read the file.
  auto other = LoadCopy(tmp_->File(test::Utf16(std::string("other") + OBR_TEST_LIB_SUFFIX)));
  ASSERT_TRUE(other->ok);
  u32 hDev = 0, hApp = 0;
  ASSERT_EQ(other->t.ConnectDev("KeyA", &hDev), SAR_OK);
  ASSERT_EQ(other->t.OpenApplication(hDev, kApp, &hApp), SAR_OK);
  ASSERT_EQ(other->t.ReadFile(hApp, "cert", 0, 300, out, &len), SAR_OK);
  EXPECT_EQ(std::memcmp(out, data.data(), 300), 0);
}

TEST_F(SoftTokenFile, FileHandlesNameTheirFileAndApplication) {
  // 32 bytes is the longest name accepted, so the name buffer has to hold a terminator after it.
  ASSERT_EQ(T().CreateFile(hApp_, std::string(32, 'x').c_str(), 4, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
  u32 hFile = 0, hFile2 = 0, owner = 0;
  EXPECT_EQ(T().OpenFile(hApp_, "absent", &hFile), SAR_FILE_NOT_EXIST);
  // No file is called "x", yet the null handle pointer is what must be reported.
  EXPECT_EQ(T().OpenFile(hApp_, "x", nullptr), SAR_INVALIDPARAMERR);
  ASSERT_EQ(T().OpenFile(hApp_, std::string(32, 'x').c_str(), &hFile), SAR_OK);
  // Opening a file twice gives two independent handles: closing the first leaves the second to be
  // ended by closing the application.
  ASSERT_EQ(T().OpenFile(hApp_, std::string(32, 'x').c_str(), &hFile2), SAR_OK);
  EXPECT_NE(hFile, hFile2);
  char name[DRV_FILE_NAME_BUF];
  // The filler makes a missing terminator show up in the comparison of the name.
  std::memset(name, 'z', sizeof name);
  ASSERT_EQ(T().GetFileHandleInfo(hFile, name, &owner), SAR_OK);
  EXPECT_EQ(std::string(name), std::string(32, 'x'));
  EXPECT_EQ(owner, hApp_);
  EXPECT_EQ(T().GetFileHandleInfo(hFile, nullptr, &owner), SAR_INVALIDPARAMERR);
  EXPECT_EQ(T().CloseHandle(hFile), SAR_OK);
  EXPECT_EQ(T().GetFileHandleInfo(hFile, name, &owner), SAR_INVALIDHANDLEERR);
  EXPECT_EQ(T().CloseHandle(hFile), SAR_INVALIDHANDLEERR);
  ASSERT_EQ(T().CloseApplication(hApp_), SAR_OK);
  EXPECT_EQ(T().GetFileHandleInfo(hFile2, name, &owner), SAR_INVALIDHANDLEERR)
      << "closing the application closes its file handles";
}

}  // namespace
}  // namespace obr::sttest
