// Device slots of the software token driver, driven through its table.
#include <cstring>

#include "harness.h"

namespace obr::sttest {
namespace {

// Adds nothing to its base; the name of its own groups these tests into a separate suite.
class SoftTokenDevice : public SoftTokenTest {};

TEST_F(SoftTokenDevice, HandleSlotsRefuseHandlesTheyDoNotKnow) {
  const auto [hDev, hApp] = UserAppWithFile(DRV_RIGHT_ANYONE);
  // Fatal checks inside the helper leave only the helper. Without this stop the test would run on
  // with handles that were not opened.
  ASSERT_FALSE(HasFailure());
  u32 hFile = 0;
  ASSERT_EQ(T().OpenFile(hApp, "f", &hFile), SAR_OK);
  // A second connection to the same token, closed at once: it yields a stale handle while hDev
  // stays valid.
  u32 hGone = Connect("KeyA");
  ASSERT_EQ(T().DisConnectDev(hGone), SAR_OK);

  u8 buf[64] = {};
  u32 len = sizeof buf, a = 0, b = 0, c = 0;
  DrvDevInfo info;
  DrvFileAttr attr;
  auto v = DevPinValue(kDevPin);
  // One row per function of the driver table, with its slot number in the name. The remaining
  // arguments are filled in so that the handle is what gets refused.
  struct Slot {
    const char* name;
    bool takesDevice;  // else an application handle (or, for slot 94, a file handle)
    std::function<u32(u32)> call;
  } slots[] = {
      {"7 set label", true, [&](u32 h) { return T().SetLabel(h, "x"); }},
      {"8 device info", true, [&](u32 h) { return T().GetDevInfo(h, &info); }},
      {"9 lock", true, [&](u32 h) { return T().LockDev(h, 0); }},
      {"10 unlock", true, [&](u32 h) { return T().UnlockDev(h); }},
      {"11 transmit", true, [&](u32 h) { u8 cmd[5] = {0, 0x84, 0, 0, 8}; len = sizeof buf; return T().Transmit(h, cmd, 5, buf, &len); }},
      {"13 device auth", true, [&](u32 h) { return T().DevAuth(h, buf, 16); }},
      {"20 enum apps", true, [&](u32 h) { len = sizeof buf; return T().EnumApplication(h, nullptr, &len); }},
      {"21 delete app", true, [&](u32 h) { return T().DeleteApplication(h, "DEFAULT"); }},
      {"22 open app", true, [&](u32 h) { return T().OpenApplication(h, "DEFAULT", &a); }},
      {"38 random", true, [&](u32 h) { return T().GenRandom(h, buf, 8); }},
      {"83 reset", true, [&](u32 h) { return T().ResetDev(h, 0, 0); }},
      {"87 blank", true, [&](u32 h) { return T().BlankDev(h); }},
      {"88 format", true, [&](u32 h) { return T().FormatDev(h, buf, 16, v.data(), 16, 5); }},
      {"89 verify device PIN", true, [&](u32 h) { return T().VerifyDevPin(h, v.data(), 16); }},
      {"90 change device PIN", true, [&](u32 h) { return T().ChangeDevPin(h, v.data(), v.data()); }},
      {"92 create app", true, [&](u32 h) { return T().CreateApplicationEx(h, "A2", reinterpret_cast<const u8*>(kAdminPin), 8, 5, reinterpret_cast<const u8*>(kUserPin), 6, 5, DRV_RIGHT_USER, 0); }},
      {"14 change PIN", false, [&](u32 h) { return T().ChangePIN(h, DRV_PIN_USER, kUserPin, kUserPin, &a); }},
      {"15 PIN info", false, [&](u32 h) { return T().GetPINInfo(h, DRV_PIN_USER, &a, &b, &c); }},
      {"16 verify PIN", false, [&](u32 h) { return T().VerifyPIN(h, DRV_PIN_USER, kUserPin, &a); }},
      {"17 unblock PIN", false, [&](u32 h) { return T().UnblockPIN(h, kAdminPin, kUserPin, &a); }},
      {"18 clear state", false, [&](u32 h) { return T().ClearSecureState(h); }},
      {"23 close app", false, [&](u32 h) { return T().CloseApplication(h); }},
      {"24 create file", false, [&](u32 h) { return T().CreateFile(h, "g", 4, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE); }},
      {"25 delete file", false, [&](u32 h) { return T().DeleteFile(h, "f"); }},
      {"26 enum files", false, [&](u32 h) { len = sizeof buf; return T().EnumFiles(h, nullptr, &len); }},
      {"27 file info", false, [&](u32 h) { return T().GetFileInfo(h, "f", &attr); }},
      {"28 read file", false, [&](u32 h) { return T().ReadFile(h, "f", 0, 4, buf, &len); }},
      {"29 write file", false, [&](u32 h) { return T().WriteFile(h, "f", 0, buf, 4); }},
      {"93 open file", false, [&](u32 h) { return T().OpenFile(h, "f", &a); }},
  };
  // Two columns, because the same fault looks different for the two kinds of slot: a device slot
  // is given the application handle and an application slot the device handle. In the last row the
  // XOR turns the top byte 0x01 into 0x07 and keeps the serial, so application slots see the dead
  // connection's number under their own kind.
  struct Bad {
    const char* why;
    u32 forDevice, forApp;
  } bad[] = {
      {"zero", 0, 0},
      {"all bits set", 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"right kind, never given out", 0x01FFFFFEu, 0x07FFFFFEu},
      {"a handle of another kind", hApp, hDev},
      {"a file handle", hFile, hFile},
      {"a disconnected device", hGone, hGone ^ 0x06000000u},
  };
  // Each slot meets each bad handle: 29 slots by 6 handles. The list includes deleting, blanking
  // and formatting, so a handle wrongly accepted here could also destroy the state that the last
  // checks use.
  for (const auto& s : slots) {
    for (const auto& x : bad) {
      SCOPED_TRACE(std::string(s.name) + ", " + x.why);
      EXPECT_EQ(s.call(s.takesDevice ? x.forDevice : x.forApp), SAR_INVALIDHANDLEERR);
    }
  }
  char name[40];
  // Slot 94 takes a file handle, so it does not fit the two columns above and is tried separately.
  EXPECT_EQ(T().GetFileHandleInfo(hApp, name, &a), SAR_INVALIDHANDLEERR) << "94 with an app handle";
  EXPECT_EQ(T().CloseHandle(hDev), SAR_INVALIDHANDLEERR) << "80 closes no device handle";
  EXPECT_EQ(T().DisConnectDev(hApp), SAR_INVALIDHANDLEERR) << "5 with an app handle";
  // The good handles still work after all that.
  EXPECT_EQ(T().GetDevInfo(hDev, &info), SAR_OK);
  EXPECT_EQ(T().GetFileHandleInfo(hFile, name, &a), SAR_OK);
}

TEST_F(SoftTokenDevice, HandlesCarryTheirKindAndAreUniqueAcrossDevices) {
  Create("KeyA");
  Create("KeyB");
  // "keya" opens KeyA a second time, as names ignore case. d1 and d3 lead to the same token but
  // must still be different handles.
  u32 d1 = Connect("KeyA"), d2 = Connect("KeyB"), d3 = Connect("keya");
  u32 a1 = OpenApp(d1), a2 = OpenApp(d2);
  LoginUser(a1);
  ASSERT_EQ(T().CreateFile(a1, "f", 1, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
  u32 f1 = 0;
  ASSERT_EQ(T().OpenFile(a1, "f", &f1), SAR_OK);
  struct Case {
    u32 handle, kind;
  } cases[] = {{d1, DRV_HKIND_DEVICE}, {d2, DRV_HKIND_DEVICE}, {d3, DRV_HKIND_DEVICE},
               {a1, DRV_HKIND_APP},    {a2, DRV_HKIND_APP},    {f1, DRV_HKIND_FILE}};
  // The top byte is the kind and the low 24 bits are the serial. Comparing the serials alone is
  // stricter than comparing handles: a device and a file may not share a number either.
  for (const auto& c : cases) {
    EXPECT_EQ(DRV_HANDLE_KIND(c.handle), c.kind) << std::hex << c.handle;
    for (const auto& o : cases) {
      // Skips a case by its address, not by its value. Comparing values would skip exactly the
      // duplicates this loop looks for.
      if (&o != &c) {
        EXPECT_NE(c.handle & 0x00FFFFFFu, o.handle & 0x00FFFFFFu) << "serials repeat";
      }
    }
  }
}

TEST_F(SoftTokenDevice, EnumerationListsPresentOrAllInCreationOrder) {
  // The names are not in alphabetical order, so a sorted list would fail. The unplugged token in
  // the middle shows that the full list keeps its place.
  Create("Second");  // created first, so listed first
  Create("First", [](SoftTokenCreateParams& p) { p.m_u4Flags = SOFTTOKEN_CREATE_UNPLUGGED; });
  Create("Third");
  struct Case {
    u32 present;
    std::vector<std::string> names;
  } cases[] = {{1, {"Second", "Third"}}, {0, {"Second", "First", "Third"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.present);
    u32 size = 0;
    ASSERT_EQ(T().EnumDev(c.present, nullptr, &size), SAR_OK);
    std::vector<char> list(size);
    ASSERT_EQ(T().EnumDev(c.present, list.data(), &size), SAR_OK);
    EXPECT_EQ(SplitList(list.data(), size), c.names);
    // The last name's NUL is followed by the NUL that ends the list, so the final two bytes are
    // both zero.
    EXPECT_EQ(list[size - 1], '\0');
    EXPECT_EQ(list[size - 2], '\0');
  }
}

TEST_F(SoftTokenDevice, ListsAnswerSizeQueriesAndShortBuffers) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  u32 hApp = OpenApp(hDev);
  LoginUser(hApp);
  ASSERT_EQ(T().CreateFile(hApp, "one", 1, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
  ASSERT_EQ(T().CreateFile(hApp, "two", 1, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
  Create("Empty", [](SoftTokenCreateParams& p) { p.m_u4Flags = SOFTTOKEN_CREATE_NO_APP; });
  u32 hEmpty = Connect("Empty");
  struct Case {
    const char* what;
    std::function<u32(char*, u32*)> list;
    // For the devices: "KeyA" with its NUL is 5, "Empty" is 6, and the final NUL makes 12.
    // "DEFAULT" gives 8 + 1 = 9.
    u32 size;  // names with their NULs plus the final NUL; an empty list is two NULs
  } cases[] = {
      {"devices", [&](char* b, u32* n) { return T().EnumDev(1, b, n); }, 5 + 6 + 1},
      {"applications", [&](char* b, u32* n) { return T().EnumApplication(hDev, b, n); }, 8 + 1},
      {"no applications", [&](char* b, u32* n) { return T().EnumApplication(hEmpty, b, n); }, 2},
      {"files", [&](char* b, u32* n) { return T().EnumFiles(hApp, b, n); }, 4 + 4 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A starting value that matches no row: with a null buffer the incoming size must not matter,
    // and the needed size has to replace it.
    u32 n = 12345;
    ASSERT_EQ(c.list(nullptr, &n), SAR_OK) << "a null buffer asks for the size";
    EXPECT_EQ(n, c.size);
    // Four bytes more than the list needs, all 'x', so that both an early write and a write past
    // the end become visible.
    std::vector<char> buf(c.size + 4, 'x');
    // One byte short is enough to refuse the call. The list is delivered whole or not at all.
    n = c.size - 1;
    EXPECT_EQ(c.list(buf.data(), &n), SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, c.size) << "the needed size comes back";
    EXPECT_EQ(buf[0], 'x') << "a short buffer is not written";
    n = c.size;
    EXPECT_EQ(c.list(buf.data(), &n), SAR_OK);
    EXPECT_EQ(n, c.size);
    EXPECT_EQ(buf[c.size - 1], '\0');
    EXPECT_EQ(buf[c.size], 'x') << "nothing beyond the list";
    EXPECT_EQ(c.list(buf.data(), nullptr), SAR_INVALIDPARAMERR);
  }
  EXPECT_EQ(T().EnumDev(1, nullptr, nullptr), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenDevice, ConnectAndStateFollowTheStore) {
  Create("Plugged");
  Create("Pulled", [](SoftTokenCreateParams& p) { p.m_u4Flags = SOFTTOKEN_CREATE_UNPLUGGED; });
  // 259 bytes is the longest name accepted, so 260 is the first one too long.
  std::string longName(260, 'n');
  struct Case {
    const char* name;
    u32 connect;
    u32 state;
    const char* why;
  } cases[] = {
      {"Plugged", SAR_OK, DRV_DEV_PRESENT, "plugged in"},
      {"pLUGGED", SAR_OK, DRV_DEV_PRESENT, "names compare without regard to case"},
      {"Pulled", SAR_INVALIDPARAMERR, DRV_DEV_ABSENT, "unplugged"},
      {"Nobody", SAR_INVALIDPARAMERR, DRV_DEV_ABSENT, "no such token"},
      {"", SAR_INVALIDPARAMERR, DRV_DEV_ABSENT, "empty name"},
      {longName.c_str(), SAR_INVALIDPARAMERR, DRV_DEV_ABSENT, "longer than 259 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    u32 h = 0, state = 99;
    EXPECT_EQ(T().ConnectDev(c.name, &h), c.connect);
    if (c.connect == SAR_OK) {
      EXPECT_NE(h, 0u);
    }
    u32 rc = T().GetDevState(c.name, &state);
    // The two calls differ in what they refuse. ConnectDev answers a parameter error for each name
    // it cannot connect, while GetDevState calls a well-formed but unknown name absent and refuses
    // only an empty or overlong one. For those two rows the state column is not looked at.
    if (*c.name == '\0' || std::strlen(c.name) > 259) {
      EXPECT_EQ(rc, SAR_INVALIDPARAMERR);
    } else {
      EXPECT_EQ(rc, SAR_OK);
      EXPECT_EQ(state, c.state);
    }
  }
  u32 h = 0;
  EXPECT_EQ(T().ConnectDev(nullptr, &h), SAR_INVALIDPARAMERR);
  EXPECT_EQ(T().ConnectDev("Plugged", nullptr), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenDevice, DeviceInformationDescribesTheToken) {
  Create("KeyA", [](SoftTokenCreateParams& p) {
    p.m_szSerial = "SN-0001";
    p.m_u4TotalSpace = 4096;
  });
  u32 hDev = Connect("KeyA");
  u32 hApp = OpenApp(hDev);
  LoginUser(hApp);
  ASSERT_EQ(T().CreateFile(hApp, "f", 1000, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_OK);
  DrvDevInfo info;
  // Filled with a non-zero pattern first, so that a field the driver leaves unwritten shows up,
  // such as the reserved bytes or the end of the label.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(T().GetDevInfo(hDev, &info), SAR_OK);
  EXPECT_EQ(info.m_Version.m_u1Major, 1);
  EXPECT_EQ(info.m_Version.m_u1Minor, 0);
  EXPECT_STREQ(info.m_szManufacturer, "Obrion");
  EXPECT_STRNE(info.m_szIssuer, "");
  EXPECT_EQ(std::string(info.m_szLabel, 4), "KeyA") << "the label starts as the name";
  EXPECT_EQ(info.m_szLabel[4], '\0');
  EXPECT_STREQ(info.m_szSerialNumber, "SN-0001");
  EXPECT_EQ(static_cast<u32>(info.m_u4DevAuthAlgId), DRV_ALG_SM4_ECB);
  EXPECT_EQ(static_cast<u32>(info.m_u4AlgSymCap), DRV_ALG_SM4_ECB | DRV_ALG_SM4_CBC);
  EXPECT_EQ(static_cast<u32>(info.m_u4AlgAsymCap), DRV_ALG_RSA | DRV_ALG_SM2 | DRV_ALG_SM2_SIGN | DRV_ALG_SM2_ENCRYPT);
  EXPECT_EQ(static_cast<u32>(info.m_u4AlgHashCap), DRV_HASH_SM3 | DRV_HASH_SHA1 | DRV_HASH_SHA256);
  EXPECT_EQ(static_cast<u32>(info.m_u4MaxECCBufferSize), 4096u);
  EXPECT_EQ(static_cast<u32>(info.m_u4TotalSpace), 4096u);
  // Free space falls by the file's declared size, 4096 - 1000 = 3096. The application and the file
  // entry themselves are not charged.
  EXPECT_EQ(static_cast<u32>(info.m_u4FreeSpace), 4096u - 1000u);
  for (u8 r : info.m_u1Reserved) EXPECT_EQ(r, 0);
  EXPECT_EQ(T().GetDevInfo(hDev, nullptr), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenDevice, LabelIsLimitedTo32BytesAndKept) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  struct Case {
    std::string label;
    u32 rc;
  } cases[] = {{std::string(32, 'L'), SAR_OK}, {std::string(33, 'L'), SAR_NAMELENERR}, {"", SAR_OK},
               {"Office key", SAR_OK}};
  // The label expected after each row. A refused one must leave the former label in place: after
  // the 33-byte try, the 32 letters of the row before are still there.
  std::string kept = "KeyA";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.size());
    EXPECT_EQ(T().SetLabel(hDev, c.label.c_str()), c.rc);
    if (c.rc == SAR_OK) kept = c.label;
    DrvDevInfo info;
    ASSERT_EQ(T().GetDevInfo(hDev, &info), SAR_OK);
    // A label of 32 bytes fills the field and leaves no room for a NUL, so the length is bounded
    // instead of reading to a terminator.
    EXPECT_EQ(std::string(info.m_szLabel, strnlen(info.m_szLabel, 32)), kept);
  }
  EXPECT_EQ(T().SetLabel(hDev, nullptr), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenDevice, TransmitAnswersGetChallengeAndRefusesTheRest) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  struct Case {
    // A short command APDU: class, instruction, P1, P2 and Le, the number of bytes wanted. The
    // reply is that many bytes plus two status bytes, so Le 8 gives 10 and Le 0 gives 256 + 2 =
    // 258. A refused command returns the status alone.
    std::vector<u8> command;
    u32 responseLen;
    u8 sw1, sw2;
    const char* why;
  } cases[] = {
      {{0x00, 0x84, 0x00, 0x00, 0x08}, 10, 0x90, 0x00, "GET CHALLENGE of 8 bytes"},
      {{0x00, 0x84, 0x00, 0x00, 0x00}, 258, 0x90, 0x00, "Le 0 means 256"},
      {{0x00, 0xA4, 0x04, 0x00, 0x00}, 2, 0x6D, 0x00, "SELECT is not known"},
      {{0x80, 0x84, 0x00, 0x00, 0x08}, 2, 0x6D, 0x00, "another class"},
      {{0x00, 0x84, 0x01, 0x00, 0x08}, 2, 0x6A, 0x86, "P1 must be 0"},
      {{0x00, 0x84, 0x00, 0x00}, 2, 0x67, 0x00, "no Le"},
      {{0x00, 0x84}, 2, 0x67, 0x00, "shorter than a header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    u8 resp[300];
    u32 len = 0;
    // The call succeeds even for commands the token refuses. The return code speaks for the
    // transport, the last two response bytes for the command, so callers have to look at both.
    ASSERT_EQ(T().Transmit(hDev, c.command.data(), static_cast<u32>(c.command.size()), nullptr, &len), SAR_OK);
    EXPECT_EQ(len, c.responseLen) << "a null response asks for the length";
    len = c.responseLen - 1;
    EXPECT_EQ(T().Transmit(hDev, c.command.data(), static_cast<u32>(c.command.size()), resp, &len),
              SAR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, c.responseLen);
    len = sizeof resp;
    ASSERT_EQ(T().Transmit(hDev, c.command.data(), static_cast<u32>(c.command.size()), resp, &len), SAR_OK);
    ASSERT_EQ(len, c.responseLen);
    EXPECT_EQ(resp[len - 2], c.sw1);
    EXPECT_EQ(resp[len - 1], c.sw2);
  }
  u32 len = 10;
  u8 resp[10];
  EXPECT_EQ(T().Transmit(hDev, nullptr, 5, resp, &len), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenDevice, DeviceAuthenticationTakesOneTryPerChallenge) {
  const u8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The parameters carry only a pointer to the key, so the array has to live at least until Create
  // returns.
  Create("KeyA", [&](SoftTokenCreateParams& p) { p.m_pu1AuthKey = key; });
  u32 hDev = Connect("KeyA");
  // Serves as a probe for the device right: the same call is refused before authentication and
  // accepted after it. The refused try must not leave an application "A2" behind, or the second
  // one would meet a name in use.
  auto createApp = [&] {
    return T().CreateApplicationEx(hDev, "A2", reinterpret_cast<const u8*>(kAdminPin), 8, 5,
                                   reinterpret_cast<const u8*>(kUserPin), 6, 5, DRV_RIGHT_USER, 0);
  };
  EXPECT_EQ(createApp(), SAR_USER_NOT_LOGGED_IN) << "no right before authentication";

  u8 challenge[16];
  // Takes a new challenge from the token. The random call has two roles here: it returns bytes to
  // the caller, and the token remembers the first 8 of them for the next DevAuth.
  auto fresh = [&](u32 len) {
    std::memset(challenge, 0, sizeof challenge);
    EXPECT_EQ(T().GenRandom(hDev, challenge, len), SAR_OK);
  };
  u8 wrongKey[16] = {};
  // kRight and kWrong compute a cryptogram over the current challenge with the matching key;
  // kRepeat sends the previous one again unchanged.
  enum Send { kRight, kWrong, kRepeat };
  // The order of the rows matters, because each starts from the challenge state the one before
  // left in the token. A wrong try uses its challenge up, so the right key fails right after it. A
  // successful try does the same, so its cryptogram cannot be sent twice.
  struct Step {
    const char* why;
    u32 randomLen;  // 0: no new challenge before this try
    Send send;
    u32 length;
    u32 rc;
  } steps[] = {
      {"no challenge taken yet", 0, kRight, 16, SAR_FAIL},
      {"wrong key", 8, kWrong, 16, SAR_FAIL},
      {"the right key after a wrong try on the same challenge", 0, kRight, 16, SAR_FAIL},
      {"length other than 16", 8, kRight, 15, SAR_INDATALENERR},
      {"the right key", 8, kRight, 16, SAR_OK},
      {"the same cryptogram again", 0, kRepeat, 16, SAR_FAIL},
      {"a 16-byte random: its first 8 bytes are the challenge", 16, kRight, 16, SAR_OK},
  };
  std::array<u8, 16> last{};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    if (s.randomLen != 0) fresh(s.randomLen);
    if (s.send != kRepeat) last = AuthCryptogram(s.send == kRight ? key : wrongKey, challenge);
    EXPECT_EQ(T().DevAuth(hDev, last.data(), s.length), s.rc);
  }
  EXPECT_EQ(createApp(), SAR_OK) << "authentication grants the device right";
  EXPECT_EQ(T().DevAuth(hDev, nullptr, 16), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenDevice, DevicePinVerifiesChangesAndLocks) {
  // Three tries make the count below easy to follow. A wrong PIN takes one away, and a right one,
  // in a verification or a change, puts all three back.
  Create("KeyA", [](SoftTokenCreateParams& p) { p.m_u4DevPinRetries = 3; });
  u32 hDev = Connect("KeyA");
  auto right = DevPinValue(kDevPin), wrong = DevPinValue("wrong"), next = DevPinValue("next-pin");
  EXPECT_EQ(T().VerifyDevPin(hDev, right.data(), 15), SAR_INDATALENERR);
  EXPECT_EQ(T().VerifyDevPin(hDev, nullptr, 16), SAR_INVALIDPARAMERR);
  EXPECT_EQ(T().VerifyDevPin(hDev, wrong.data(), 16), SAR_PIN_INCORRECT);
  EXPECT_EQ(T().VerifyDevPin(hDev, right.data(), 16), SAR_OK) << "a right PIN restores the tries";
  // The PIN change checks the old PIN under the same try counter, so a wrong one here costs a try.
  EXPECT_EQ(T().ChangeDevPin(hDev, wrong.data(), next.data()), SAR_PIN_INCORRECT);
  EXPECT_EQ(T().ChangeDevPin(hDev, right.data(), next.data()), SAR_OK);
  // After the successful change three tries are left: the old PIN takes the first, a wrong one the
  // second. The next wrong one takes the last and already answers locked, not incorrect.
  EXPECT_EQ(T().VerifyDevPin(hDev, right.data(), 16), SAR_PIN_INCORRECT) << "the old PIN is gone";
  EXPECT_EQ(T().VerifyDevPin(hDev, wrong.data(), 16), SAR_PIN_INCORRECT);
  EXPECT_EQ(T().VerifyDevPin(hDev, wrong.data(), 16), SAR_PIN_LOCKED) << "the last try locks";
  EXPECT_EQ(T().VerifyDevPin(hDev, next.data(), 16), SAR_PIN_LOCKED) << "locked for the right PIN too";

  // Formatting with the authentication key recovers the token.
  u8 challenge[8];
  // Device authentication does not depend on the PIN, so it still works while the PIN is locked.
  // Create was given no key of its own, hence the default key. A challenge must be taken right
  // before DevAuth.
  ASSERT_EQ(T().GenRandom(hDev, challenge, 8), SAR_OK);
  auto crypt = AuthCryptogram(reinterpret_cast<const u8*>(SOFTTOKEN_DEFAULT_AUTH_KEY), challenge);
  ASSERT_EQ(T().DevAuth(hDev, crypt.data(), 16), SAR_OK);
  const u8 newKey[16] = {9};
  // Formatting sets a new key, PIN and retry limit in one step. The verification after it shows
  // that the lock is lifted and the PIN passed here is in force.
  ASSERT_EQ(T().FormatDev(hDev, newKey, 16, right.data(), 16, 4), SAR_OK);
  EXPECT_EQ(T().VerifyDevPin(hDev, right.data(), 16), SAR_OK);
}

TEST_F(SoftTokenDevice, DestructiveSlotsNeedTheDeviceRight) {
  Create("KeyA");
  // Has neither a format nor an application. This is the state in which FormatDev is allowed
  // without the device right.
  Create("Blank", [](SoftTokenCreateParams& p) {
    p.m_u4Flags = SOFTTOKEN_CREATE_UNFORMATTED | SOFTTOKEN_CREATE_NO_APP;
  });
  u32 hDev = Connect("KeyA");
  u32 hBlank = Connect("Blank");
  const u8 key[16] = {7};
  auto pin = DevPinValue("fresh-pin");
  // The rows run in order and build on each other. The successful format turns hBlank into a
  // formatted token, and the argument rows after it still get argument errors and not a missing
  // right. The arguments are therefore checked before the right, and moving that check would
  // change these answers.
  struct Case {
    const char* why;
    std::function<u32()> call;
    u32 rc;
  } cases[] = {
      {"delete an application", [&] { return T().DeleteApplication(hDev, kApp); }, SAR_USER_NOT_LOGGED_IN},
      {"blank", [&] { return T().BlankDev(hDev); }, SAR_USER_NOT_LOGGED_IN},
      {"format a formatted token", [&] { return T().FormatDev(hDev, key, 16, pin.data(), 16, 5); }, SAR_USER_NOT_LOGGED_IN},
      {"verify the PIN of a token never formatted", [&] { return T().VerifyDevPin(hBlank, pin.data(), 16); }, SAR_NOTINITIALIZEERR},
      {"format a token never formatted", [&] { return T().FormatDev(hBlank, key, 16, pin.data(), 16, 5); }, SAR_OK},
      {"format arguments: key length", [&] { return T().FormatDev(hBlank, key, 15, pin.data(), 16, 5); }, SAR_INDATALENERR},
      {"format arguments: retry limit 16", [&] { return T().FormatDev(hBlank, key, 16, pin.data(), 16, 16); }, SAR_INVALIDPARAMERR},
      {"format arguments: retry limit 0", [&] { return T().FormatDev(hBlank, key, 16, pin.data(), 16, 0); }, SAR_INVALIDPARAMERR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.call(), c.rc);
  }
  u32 size = 0;
  ASSERT_EQ(T().EnumApplication(hDev, nullptr, &size), SAR_OK);
  // "DEFAULT" with its NUL is 8, plus the final NUL: the one application is still listed.
  EXPECT_EQ(size, 9u) << "nothing was deleted";

  GrantDeviceRight(hDev);
  EXPECT_EQ(T().BlankDev(hDev), SAR_OK);
  ASSERT_EQ(T().EnumApplication(hDev, nullptr, &size), SAR_OK);
  // An empty list is two NULs.
  EXPECT_EQ(size, 2u) << "blanking deletes every application";
  GrantDeviceRight(hDev);  // blanking keeps the device PIN
  // The three refused formats came after the successful one, so this also shows that they left the
  // PIN unchanged.
  EXPECT_EQ(T().VerifyDevPin(hBlank, pin.data(), 16), SAR_OK) << "the format set the PIN";
}

TEST_F(SoftTokenDevice, ResetLogsOutAndClosesOnRequest) {
  // The file is readable only for the logged-in user, so the result of ReadFile tells whether the
  // login still holds.
  const auto [hDev, hApp] = UserAppWithFile(DRV_RIGHT_USER);
  ASSERT_FALSE(HasFailure());
  u8 buf[4];
  u32 len = 0;
  // Types 0 and 1 are the known ones; another value is refused before anything is reset, as the
  // valid calls below go on with the same handles.
  EXPECT_EQ(T().ResetDev(hDev, 2, 0), SAR_INVALIDPARAMERR);
  ASSERT_EQ(T().ResetDev(hDev, 0, 0), SAR_OK);
  EXPECT_EQ(T().ReadFile(hApp, "f", 0, 4, buf, &len), SAR_USER_NOT_LOGGED_IN) << "type 0 logs out";
  // Works with the old hApp, so a type 0 reset ends the login but keeps the application handle
  // open.
  LoginUser(hApp);
  ASSERT_EQ(T().ResetDev(hDev, 1, 0), SAR_OK);
  EXPECT_EQ(T().ReadFile(hApp, "f", 0, 4, buf, &len), SAR_INVALIDHANDLEERR) << "type 1 closes";
  DrvDevInfo info;
  EXPECT_EQ(T().GetDevInfo(hDev, &info), SAR_OK) << "the device handle stays";
}

TEST_F(SoftTokenDevice, RandomBytesAreCheckedAndDiffer) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  u8 a[32] = {}, b[32] = {};
  EXPECT_EQ(T().GenRandom(hDev, nullptr, 8), SAR_INVALIDPARAMERR);
  // A request for zero bytes is an error, not an empty success.
  EXPECT_EQ(T().GenRandom(hDev, a, 0), SAR_INVALIDPARAMERR);
  ASSERT_EQ(T().GenRandom(hDev, a, sizeof a), SAR_OK);
  ASSERT_EQ(T().GenRandom(hDev, b, sizeof b), SAR_OK);
  // Two equal draws of 32 random bytes are too unlikely to matter, so a match means a generator
  // that repeats itself.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST_F(SoftTokenDevice, LockIsRecursiveForItsHolderAndExcludesOtherInstances) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  // The dynamic loader hands out the already loaded module when the same file is opened again. A
  // copy under another name gets its own globals and so acts as a second instance, as another
  // process would, on the same store.
  auto other = LoadCopy(tmp_->File(test::Utf16(std::string("other") + OBR_TEST_LIB_SUFFIX)));
  ASSERT_TRUE(other->ok);
  u32 hOther = 0;
  ASSERT_EQ(other->t.ConnectDev("KeyA", &hOther), SAR_OK);

  EXPECT_EQ(T().UnlockDev(hDev), SAR_FAIL) << "not held";
  // Two takes by one instance need two releases. The other instance times out while the count is 2
  // and again at 1, and gets the lock only after the second UnlockDev.
  ASSERT_EQ(T().LockDev(hDev, DRV_WAIT_INFINITE), SAR_OK);
  ASSERT_EQ(T().LockDev(hDev, 0), SAR_OK) << "recursive";
  EXPECT_EQ(other->t.LockDev(hOther, 100), SAR_TIMEOUTERR);
  ASSERT_EQ(T().UnlockDev(hDev), SAR_OK);
  EXPECT_EQ(other->t.LockDev(hOther, 0), SAR_TIMEOUTERR) << "still held once";
  ASSERT_EQ(T().UnlockDev(hDev), SAR_OK);
  EXPECT_EQ(other->t.LockDev(hOther, 1000), SAR_OK);
  EXPECT_EQ(T().LockDev(hDev, 50), SAR_TIMEOUTERR);
  // The other instance leaves without unlocking. The lock must be free again afterwards, or a
  // client that forgot to unlock would keep the device from everyone else.
  ASSERT_EQ(other->t.DisConnectDev(hOther), SAR_OK) << "disconnecting releases the lock";
  EXPECT_EQ(T().LockDev(hDev, 1000), SAR_OK);
  EXPECT_EQ(T().UnlockDev(hDev), SAR_OK);
}

TEST_F(SoftTokenDevice, RemovedDeviceAnswersRemovedUntilDisconnected) {
  const auto [hDev, hApp] = UserAppWithFile(DRV_RIGHT_ANYONE);
  ASSERT_FALSE(HasFailure());
  u32 hFile = 0;
  ASSERT_EQ(T().OpenFile(hApp, "f", &hFile), SAR_OK);
  ASSERT_EQ(C().Unplug(Store(), "KeyA"), SAR_OK);
  // The token is present again when the calls below run, so looking only at its presence would let
  // them through. The connection itself has to know that its device was gone in between.
  ASSERT_EQ(C().Plug(Store(), "KeyA"), SAR_OK);  // back again: still not the same connection

  DrvDevInfo info;
  u8 buf[8];
  u32 len = 0, a = 0, b = 0, c = 0;
  // The calls are stored as functions because the same list runs twice: once on the removed
  // device, and once after the disconnect, when the answer changes from removed to invalid handle.
  struct Case {
    const char* what;
    std::function<u32()> call;
  } cases[] = {
      {"device info", [&] { return T().GetDevInfo(hDev, &info); }},
      {"random", [&] { return T().GenRandom(hDev, buf, 8); }},
      {"lock", [&] { return T().LockDev(hDev, 0); }},
      {"label", [&] { return T().SetLabel(hDev, "x"); }},
      {"open application", [&] { return T().OpenApplication(hDev, kApp, &a); }},
      {"PIN info", [&] { return T().GetPINInfo(hApp, DRV_PIN_USER, &a, &b, &c); }},
      {"read file", [&] { return T().ReadFile(hApp, "f", 0, 4, buf, &len); }},
      {"write file", [&] { return T().WriteFile(hApp, "f", 0, buf, 4); }},
  };
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    EXPECT_EQ(x.call(), SAR_DEVICE_REMOVED);
  }
  // The disconnect has to succeed on a removed device, because it is the step that frees the
  // handles under it.
  EXPECT_EQ(T().DisConnectDev(hDev), SAR_OK) << "a removed device still disconnects";
  for (const auto& x : cases) {
    SCOPED_TRACE(x.what);
    EXPECT_EQ(x.call(), SAR_INVALIDHANDLEERR) << "every handle under it is gone";
  }
  char name[40];
  // The file handle lies two levels below the device, so closing has to reach through the
  // application.
  EXPECT_EQ(T().GetFileHandleInfo(hFile, name, &a), SAR_INVALIDHANDLEERR);
  // A new connection to the same token works at once; only the old one was lost.
  u32 again = Connect("KeyA");
  EXPECT_EQ(T().GetDevInfo(again, &info), SAR_OK);
}

TEST_F(SoftTokenDevice, LibraryControlResetClosesEveryHandle) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  u32 hApp = OpenApp(hDev);
  // An unknown control command is refused, and the handles opened above are meant to outlive it.
  EXPECT_EQ(T().LibControl(0, 2, 0, 0), SAR_NOTSUPPORTYETERR);
  ASSERT_EQ(T().LibControl(0, DRV_LIBCTL_RESET_SESSION, 0, 0), SAR_OK);
  DrvDevInfo info;
  EXPECT_EQ(T().GetDevInfo(hDev, &info), SAR_INVALIDHANDLEERR);
  // The application handle goes together with the device handle, though the reset names neither.
  EXPECT_EQ(T().ClearSecureState(hApp), SAR_INVALIDHANDLEERR);
  u32 state = 0;
  // Looks the device up by name, so it needs no handle and still works after the reset.
  ASSERT_EQ(T().GetDevState("KeyA", &state), SAR_OK);
  EXPECT_EQ(state, DRV_DEV_PRESENT) << "devices stay present";
}

TEST_F(SoftTokenDevice, WhatIsNotOfferedAnswersNotSupported) {
  Create("KeyA");
  // A valid handle, so that the answer concerns the function or algorithm asked for and not the
  // handle.
  u32 hDev = Connect("KeyA");
  u32 h = 0;
  u8 key[16] = {};
  // Callers need to tell "not supported" from bad arguments. Some rows refuse a whole slot, as
  // with the standard CreateApplication, while the Ex form is the one the other tests use. Others
  // refuse only an algorithm of a slot that otherwise works.
  struct Case {
    const char* what;
    std::function<u32()> call;
  } cases[] = {
      {"12 change authentication key", [&] { return T().ChangeDevAuthKey(hDev, key, 16); }},
      {"19 standard create application", [&] { return T().CreateApplication(hDev, "X", kAdminPin, 5, kUserPin, 5, DRV_RIGHT_USER, &h); }},
      {"63 SM1 key", [&] { return T().SetSymmKey(hDev, key, DRV_ALG_SM1_PARAM, &h); }},
      {"63 SSF33 key", [&] { return T().SetSymmKey(hDev, key, DRV_ALG_SSF33_PARAM, &h); }},
      {"63 SM1 in ECB, as device authentication asks", [&] { return T().SetSymmKey(hDev, key, DRV_ALG_SM1_ECB, &h); }},
      {"72 digest of no known algorithm", [&] { return T().DigestInit(hDev, 8, nullptr, nullptr, 0, &h); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), SAR_NOTSUPPORTYETERR);
  }
}

}  // namespace
}  // namespace obr::sttest
