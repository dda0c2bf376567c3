// The store as the control interface and the slots see it: token names, damaged files, and the
// settings that choose the store.
#include <cstring>

#include "harness.h"

namespace obr::sttest {
namespace {

class SoftTokenStore : public SoftTokenTest {
 protected:
  std::vector<SoftTokenInfo> List() {
    u32 n = 0;
    EXPECT_EQ(C().List(Store(), nullptr, &n), SAR_OK);
    // One row more than the count keeps rows.data() a real buffer for an empty store; a null one
    // would only ask for the count again. The second call sets cap to the number of rows filled.
    std::vector<SoftTokenInfo> rows(n + 1);
    u32 cap = static_cast<u32>(rows.size());
    EXPECT_EQ(C().List(Store(), rows.data(), &cap), SAR_OK);
    rows.resize(cap);
    return rows;
  }
};

// The cases share one store and run in order: the two other spellings of Office Key are refused
// because that token was created first. Lengths count bytes, so 259 is accepted and 260 is not.
TEST_F(SoftTokenStore, NamesFollowTheDeviceNameRules) {
  Create("Office Key");
  struct Case {
    std::string name;
    u32 rc;
    const char* why;
  } cases[] = {
      {std::string(259, 'n'), SAR_OK, "259 bytes"},
      {std::string(260, 'm'), SAR_NAMELENERR, "260 bytes"},
      {"", SAR_NAMELENERR, "empty"},
      {"OFFICE KEY", SAR_FILE_ALREADY_EXIST, "equal without regard to case"},
      {"office key", SAR_FILE_ALREADY_EXIST, "equal without regard to case"},
      {"a/b\\c:d*e", SAR_OK, "characters file systems refuse"},
      {"\xE5\xAF\x86\xE9\x92\xA5", SAR_OK, "UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SoftTokenCreateParams p = TestParams(c.name.c_str());
    EXPECT_EQ(C().Create(Store(), &p), c.rc);
  }
  // Office Key and the three accepted cases: the 259-byte name, the one with separators and the
  // UTF-8 one. A refused create that left a token behind would raise this number.
  EXPECT_EQ(List().size(), 4u);
  u32 h = 0;
  EXPECT_EQ(T().ConnectDev("a/b\\c:d*e", &h), SAR_OK);
  EXPECT_EQ(C().Create(Store(), nullptr), SAR_INVALIDPARAMERR);
}

// Each refused case spoils one field of otherwise good parameters, so the answer belongs to that
// field. All cases use the name KeyA, and the last must succeed: had a refused one left a token,
// it would answer SAR_FILE_ALREADY_EXIST.
TEST_F(SoftTokenStore, CreateRefusesBadFields) {
  const u8 key[16] = {};
  struct Case {
    std::function<void(SoftTokenCreateParams&)> set;
    u32 rc;
    const char* why;
  } cases[] = {
      {[](SoftTokenCreateParams& p) { p.m_u4Size = sizeof p - 1; }, SAR_INVALIDPARAMERR, "an older record"},
      {[](SoftTokenCreateParams& p) { p.m_szLabel = "123456789012345678901234567890123"; }, SAR_INVALIDPARAMERR, "label of 33 bytes"},
      {[](SoftTokenCreateParams& p) { p.m_szUserPin = "12345"; }, SAR_PIN_LEN_RANGE, "user PIN of 5 bytes"},
      {[](SoftTokenCreateParams& p) { p.m_szDevPin = ""; }, SAR_PIN_LEN_RANGE, "empty device PIN"},
      {[](SoftTokenCreateParams& p) { p.m_u4UserPinRetries = 16; }, SAR_INVALIDPARAMERR, "16 tries"},
      {[](SoftTokenCreateParams& p) { p.m_u4KdfIterations = 999; }, SAR_INVALIDPARAMERR, "verifiers too cheap"},
      {[](SoftTokenCreateParams& p) { p.m_u4TotalSpace = (16u << 20) + 1; }, SAR_INVALIDPARAMERR, "too much space"},
      {[](SoftTokenCreateParams& p) { p.m_szAppName = "12345678901234567890123456789012"; }, SAR_APPLICATION_NAME_INVALID, "application name of 32 bytes"},
      {[](SoftTokenCreateParams& p) { p.m_u4Flags = 8; }, SAR_INVALIDPARAMERR, "unknown flag"},
      {[&](SoftTokenCreateParams& p) { p.m_pu1AuthKey = key; }, SAR_OK, "all fine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SoftTokenCreateParams p = TestParams("KeyA");
    c.set(p);
    EXPECT_EQ(C().Create(Store(), &p), c.rc);
  }
}

// The three calls have to tell apart a name without a token, an empty name and a null one, and to
// agree on the answers.
TEST_F(SoftTokenStore, ControlOfUnknownTokensFails) {
  struct Case {
    const char* what;
    std::function<u32(const char*)> call;
  } cases[] = {
      {"plug", [&](const char* n) { return C().Plug(Store(), n); }},
      {"unplug", [&](const char* n) { return C().Unplug(Store(), n); }},
      {"delete", [&](const char* n) { return C().Delete(Store(), n); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call("Nobody"), SAR_FILE_NOT_EXIST);
    EXPECT_EQ(c.call(""), SAR_NAMELENERR);
    EXPECT_EQ(c.call(nullptr), SAR_INVALIDPARAMERR);
  }
}

TEST_F(SoftTokenStore, ListingShowsStateAndSpace) {
  Create("KeyA", [](SoftTokenCreateParams& p) { p.m_szSerial = "S1"; });
  Create("KeyB", [](SoftTokenCreateParams& p) {
    p.m_u4Flags = SOFTTOKEN_CREATE_UNPLUGGED | SOFTTOKEN_CREATE_UNFORMATTED | SOFTTOKEN_CREATE_NO_APP;
  });
  // KeyB was made with three flags, and each shows as a zero in its row: not present, not
  // formatted, no application. KeyA, made without them, shows ones.
  auto rows = List();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[0].m_szName, "KeyA");
  EXPECT_STREQ(rows[0].m_szSerial, "S1");
  EXPECT_EQ(rows[0].m_u4Present, 1u);
  EXPECT_EQ(rows[0].m_u4Formatted, 1u);
  EXPECT_EQ(rows[0].m_u4AppCount, 1u);
  EXPECT_EQ(rows[0].m_u4TotalSpace, SOFTTOKEN_DEFAULT_TOTAL_SPACE);
  EXPECT_STREQ(rows[1].m_szName, "KeyB");
  EXPECT_EQ(rows[1].m_u4Present, 0u);
  EXPECT_EQ(rows[1].m_u4Formatted, 0u);
  EXPECT_EQ(rows[1].m_u4AppCount, 0u);
  // Room for one row with two tokens in the store: the call fails and sets the count to 2, the
  // room a caller needs.
  u32 one = 1;
  SoftTokenInfo row;
  EXPECT_EQ(C().List(Store(), &row, &one), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(one, 2u);
}

TEST_F(SoftTokenStore, DamagedTokenIsAFailingDeviceUntilDeleted) {
  Create("KeyA");
  const std::u16string file = StoreFile(TokenFileOf("KeyA"));
  std::vector<u8> good;
  ASSERT_TRUE(test::ReadFileBytes(file, good));
  struct Case {
    const char* why;
    std::function<void(std::vector<u8>&)> damage;
  } cases[] = {
      {"empty", [](std::vector<u8>& b) { b.clear(); }},
      {"cut in the header", [](std::vector<u8>& b) { b.resize(10); }},
      {"cut in the middle", [](std::vector<u8>& b) { b.resize(b.size() / 2); }},
      {"last byte missing", [](std::vector<u8>& b) { b.pop_back(); }},
      {"one byte more", [](std::vector<u8>& b) { b.push_back(0); }},
      {"a flipped bit in the body", [](std::vector<u8>& b) { b[40] ^= 0x01; }},
      {"a flipped bit in the checksum", [](std::vector<u8>& b) { b.back() ^= 0x80; }},
      {"another format version", [](std::vector<u8>& b) { b[8] = 2; }},
      {"another file kind", [](std::vector<u8>& b) { b[0] = 'X'; }},
  };
  // This handle is opened while the file is intact and kept through all the cases, which shows
  // that a slot looks at the file again on later calls instead of relying on what it read when
  // connecting.
  u32 h = 0;
  ASSERT_EQ(T().ConnectDev("KeyA", &h), SAR_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case damages a fresh copy, so that the faults do not add up. Byte 40 lies in the body,
    // as the head takes the first 16 bytes and the digest the last 32.
    std::vector<u8> bad = good;
    c.damage(bad);
    ASSERT_TRUE(test::WriteFileBytes(file, bad));
    u32 fresh = 0, state = 0;
    EXPECT_EQ(T().ConnectDev("KeyA", &fresh), SAR_FILEERR);
    // Connecting fails, yet the state query succeeds and the list still has the row: a damaged
    // token is reported, not treated as missing.
    ASSERT_EQ(T().GetDevState("KeyA", &state), SAR_OK);
    EXPECT_EQ(state, DRV_DEV_UNKNOWN);
    DrvDevInfo info;
    EXPECT_EQ(T().GetDevInfo(h, &info), SAR_FILEERR) << "a connected handle fails too";
    auto rows = List();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].m_u4State, SOFTTOKEN_STATE_DAMAGED);
    EXPECT_EQ(C().Plug(Store(), "KeyA"), SAR_FILEERR);
  }
  ASSERT_TRUE(test::WriteFileBytes(file, good));
  DrvDevInfo info;
  EXPECT_EQ(T().GetDevInfo(h, &info), SAR_OK) << "the intact file works again";
  // Three bytes are too few even for the head, so Delete has to work without a readable image.
  ASSERT_TRUE(test::WriteFileBytes(file, {1, 2, 3}));
  EXPECT_EQ(C().Delete(Store(), "KeyA"), SAR_OK) << "a damaged token can be deleted";
  EXPECT_TRUE(List().empty());
}

TEST_F(SoftTokenStore, TheEnvironmentChoosesTheStore) {
  // The fixture set OBR_TOKEN_STORE; an explicit store given to the control interface wins.
  std::string other = test::Utf8(tmp_->File(u"other"));
  SoftTokenCreateParams p = TestParams("Elsewhere");
  ASSERT_EQ(C().Create(other.c_str(), &p), SAR_OK);
  u32 h = 0;
  EXPECT_EQ(T().ConnectDev("Elsewhere", &h), SAR_INVALIDPARAMERR) << "the slots use the setting";
  // The new value counts from the next call, with no reload of the driver.
  SetEnv(SOFTTOKEN_STORE_ENV, other);
  EXPECT_EQ(T().ConnectDev("Elsewhere", &h), SAR_OK);
  char dir[1024];
  u32 len = sizeof dir;
  ASSERT_EQ(C().StoreDir(nullptr, dir, &len), SAR_OK);
  EXPECT_EQ(std::string(dir), other);
  EXPECT_EQ(len, other.size() + 1);
  // The length includes the terminating zero, and a call with too small a buffer gives back the
  // full size, so a caller can ask again with it.
  len = 3;
  EXPECT_EQ(C().StoreDir(nullptr, dir, &len), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, other.size() + 1);
}

}  // namespace
}  // namespace obr::sttest
