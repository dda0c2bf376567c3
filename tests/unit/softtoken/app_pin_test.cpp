// Application and PIN slots of the software token driver.
#include <cstring>

#include "harness.h"

namespace obr::sttest {
namespace {

// Checks how the software token creates, lists, opens and deletes applications, and how it counts,
// locks, unblocks and reports their two PINs. A test makes a token with Create, gets a device
// handle from Connect and an application handle from OpenApp, then calls the driver's table
// through T(). Creating or deleting applications needs GrantDeviceRight first. Try counters are
// kept with the token, while a login belongs to one loaded driver, so some tests load a second
// copy of the library to tell the two apart.
class SoftTokenApp : public SoftTokenTest {
 protected:
  // The PINs travel with explicit lengths, so a NUL inside one reaches the driver, which the
  // argument test relies on; the name is passed as a C string and would end at its first NUL. The
  // defaults describe a valid application, so a caller changes just the value under test.
  u32 CreateApp(u32 hDev, const std::string& name, const std::string& so = kAdminPin,
                const std::string& user = kUserPin, u32 soCount = 5, u32 userCount = 5,
                u32 right = DRV_RIGHT_USER, u32 mode = 3) {
    return T().CreateApplicationEx(hDev, name.c_str(), reinterpret_cast<const u8*>(so.data()),
                                   static_cast<u32>(so.size()), soCount,
                                   reinterpret_cast<const u8*>(user.data()),
                                   static_cast<u32>(user.size()), userCount, right, mode);
  }
  struct PinInfo {
    u32 max = 0, left = 0, isDefault = 0;
  };
  // A failed query is recorded but does not stop the test; the fields then keep their zeros unless
  // the driver wrote to them.
  PinInfo Info(u32 hApp, u32 type) {
    PinInfo i;
    EXPECT_EQ(T().GetPINInfo(hApp, type, &i.max, &i.left, &i.isDefault), SAR_OK);
    return i;
  }
};

// The rows share one token and run in order, and each accepted row leaves its application behind.
// The name "c" is reused by refused rows until the last row creates it, so a refused row that did
// create it would make that last one fail with SAR_APPLICATION_EXISTS.
TEST_F(SoftTokenApp, CreateApplicationChecksItsArguments) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  GrantDeviceRight(hDev);
  struct Case {
    std::string name, so, user;
    u32 soCount, userCount, right, mode, rc;
    const char* why;
  } cases[] = {
      {std::string(31, 'a'), kAdminPin, kUserPin, 5, 5, DRV_RIGHT_USER, 3, SAR_OK, "31-byte name"},
      {std::string(32, 'b'), kAdminPin, kUserPin, 5, 5, DRV_RIGHT_USER, 3, SAR_APPLICATION_NAME_INVALID, "32-byte name"},
      {"", kAdminPin, kUserPin, 5, 5, DRV_RIGHT_USER, 3, SAR_APPLICATION_NAME_INVALID, "empty name"},
      {"c", "12345", kUserPin, 5, 5, DRV_RIGHT_USER, 3, SAR_PIN_LEN_RANGE, "administrator PIN of 5 bytes"},
      {"c", kAdminPin, std::string(17, '1'), 5, 5, DRV_RIGHT_USER, 3, SAR_PIN_LEN_RANGE, "user PIN of 17 bytes"},
      {"c", std::string("1234\0" "678", 8), kUserPin, 5, 5, DRV_RIGHT_USER, 3, SAR_PIN_INVALID, "a NUL inside: never enterable as text"},
      {"c", kAdminPin, kUserPin, 0, 5, DRV_RIGHT_USER, 3, SAR_INVALIDPARAMERR, "retry limit 0"},
      {"c", kAdminPin, kUserPin, 5, 16, DRV_RIGHT_USER, 3, SAR_INVALIDPARAMERR, "retry limit 16"},
      {"c", kAdminPin, kUserPin, 5, 5, 0x11, 3, SAR_INVALIDPARAMERR, "a right outside the four"},
      {"c", kAdminPin, kUserPin, 5, 5, DRV_RIGHT_USER, 4, SAR_INVALIDPARAMERR, "unknown mode bit"},
      {kApp, kAdminPin, kUserPin, 5, 5, DRV_RIGHT_USER, 3, SAR_APPLICATION_EXISTS, "the token's own application"},
      {"default", kAdminPin, kUserPin, 5, 5, DRV_RIGHT_USER, 3, SAR_OK, "application names are case-sensitive"},
      {"c", std::string(16, '9'), std::string(6, '8'), 15, 1, DRV_RIGHT_ANYONE, 0, SAR_OK, "the limits themselves"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CreateApp(hDev, c.name, c.so, c.user, c.soCount, c.userCount, c.right, c.mode), c.rc);
  }
  // A null administrator PIN with a length of 8 is a bad parameter, not a length or PIN error.
  EXPECT_EQ(T().CreateApplicationEx(hDev, "d", nullptr, 8, 5, reinterpret_cast<const u8*>(kUserPin),
                                    6, 5, DRV_RIGHT_USER, 3),
            SAR_INVALIDPARAMERR);
  // Sixteen applications fit; the seventeenth does not.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(CreateApp(hDev, "more" + std::to_string(i)), SAR_OK);
  // The token holds its own application, the 31-byte name, "default" and "c", which makes 4; with
  // "more0" to "more11" that is 16, so this one finds no room.
  EXPECT_EQ(CreateApp(hDev, "seventeenth"), SAR_NO_ROOM);
}

TEST_F(SoftTokenApp, ApplicationsAreListedOpenedAndDeleted) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  GrantDeviceRight(hDev);
  ASSERT_EQ(CreateApp(hDev, "Second"), SAR_OK);
  char list[64];
  u32 size = sizeof list;
  ASSERT_EQ(T().EnumApplication(hDev, list, &size), SAR_OK);
  // The token's own application was created with it and is listed ahead of the later one.
  EXPECT_EQ(SplitList(list, size), (std::vector<std::string>{kApp, "Second"}));

  u32 h1 = OpenApp(hDev, "Second"), h2 = OpenApp(hDev, "Second");
  EXPECT_NE(h1, h2) << "every open gives a handle of its own";
  u32 h = 0;
  EXPECT_EQ(T().OpenApplication(hDev, "second", &h), SAR_APPLICATION_NOT_EXISTS);
  EXPECT_EQ(T().OpenApplication(hDev, "Second", nullptr), SAR_INVALIDPARAMERR);
  EXPECT_EQ(T().DeleteApplication(hDev, "Nothing"), SAR_APPLICATION_NOT_EXISTS);
  // Deletion succeeds although h1 and h2 are open on the application. Those handles remain known
  // to the driver but answer that the application does not exist.
  ASSERT_EQ(T().DeleteApplication(hDev, "Second"), SAR_OK);
  PinInfo i;
  EXPECT_EQ(T().GetPINInfo(h1, DRV_PIN_USER, &i.max, &i.left, &i.isDefault), SAR_APPLICATION_NOT_EXISTS);
  ASSERT_EQ(CreateApp(hDev, "Second"), SAR_OK);
  EXPECT_EQ(T().GetPINInfo(h1, DRV_PIN_USER, &i.max, &i.left, &i.isDefault), SAR_APPLICATION_NOT_EXISTS)
      << "a handle never moves to a namesake created later";
  // A handle whose application is gone can still be closed, once; the second close no longer finds
  // it.
  EXPECT_EQ(T().CloseApplication(h1), SAR_OK);
  EXPECT_EQ(T().CloseApplication(h1), SAR_INVALIDHANDLEERR);
  EXPECT_EQ(T().CloseHandle(h2), SAR_OK) << "slot 80 accepts application handles";
}

// The user PIN has 3 tries and the administrator PIN 2, small enough to walk through a whole
// lockout. The steps depend on each other's counters, so inserting or reordering one changes the
// expected values after it.
TEST_F(SoftTokenApp, WrongPinsCountDownLockAndUnblock) {
  Create("KeyA", [](SoftTokenCreateParams& p) {
    p.m_u4UserPinRetries = 3;
    p.m_u4AdminPinRetries = 2;
  });
  u32 hDev = Connect("KeyA");
  u32 hApp = OpenApp(hDev);
  // The user count goes 2, 3, 2, 1, stays at 1 for the PIN that is too short, then drops to 0 and
  // locks. The two unblock steps report the administrator's count instead: 1 after the wrong PIN
  // and 2 again after the right one, which also gives the user PIN its 3 tries back.
  struct Step {
    const char* why;
    std::function<u32(u32*)> call;
    u32 rc, retries;
  } steps[] = {
      {"wrong user PIN", [&](u32* r) { return T().VerifyPIN(hApp, DRV_PIN_USER, "999999", r); }, SAR_PIN_INCORRECT, 2},
      {"right user PIN restores the tries", [&](u32* r) { return T().VerifyPIN(hApp, DRV_PIN_USER, kUserPin, r); }, SAR_OK, 3},
      {"wrong", [&](u32* r) { return T().VerifyPIN(hApp, DRV_PIN_USER, "999999", r); }, SAR_PIN_INCORRECT, 2},
      {"wrong old PIN in a change counts too", [&](u32* r) { return T().ChangePIN(hApp, DRV_PIN_USER, "999999", "654321", r); }, SAR_PIN_INCORRECT, 1},
      {"a PIN too short is refused without spending a try", [&](u32* r) { return T().VerifyPIN(hApp, DRV_PIN_USER, "123", r); }, SAR_PIN_LEN_RANGE, 0},
      {"the last try locks", [&](u32* r) { return T().VerifyPIN(hApp, DRV_PIN_USER, "999999", r); }, SAR_PIN_LOCKED, 0},
      {"locked for the right PIN", [&](u32* r) { return T().VerifyPIN(hApp, DRV_PIN_USER, kUserPin, r); }, SAR_PIN_LOCKED, 0},
      {"unblock with a wrong administrator PIN", [&](u32* r) { return T().UnblockPIN(hApp, "00000000", "111111", r); }, SAR_PIN_INCORRECT, 1},
      {"unblock", [&](u32* r) { return T().UnblockPIN(hApp, kAdminPin, "111111", r); }, SAR_OK, 2},
      {"the new user PIN", [&](u32* r) { return T().VerifyPIN(hApp, DRV_PIN_USER, "111111", r); }, SAR_OK, 3},
      {"the old user PIN is gone", [&](u32* r) { return T().VerifyPIN(hApp, DRV_PIN_USER, kUserPin, r); }, SAR_PIN_INCORRECT, 2},
      {"PIN type 2", [&](u32* r) { return T().VerifyPIN(hApp, 2, kUserPin, r); }, SAR_USER_TYPE_INVALID, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    u32 retries = 0;
    EXPECT_EQ(s.call(&retries), s.rc);
    // The 0 in the rows for a bad length or PIN type is a filler; the count is compared just for
    // the codes listed here.
    if (s.rc == SAR_PIN_INCORRECT || s.rc == SAR_PIN_LOCKED || s.rc == SAR_OK) {
      EXPECT_EQ(retries, s.retries);
    }
  }
  // The right administrator PIN restored that count to 2, and the old user PIN took one of the
  // user's 3 tries. The step with PIN type 2 touched neither.
  EXPECT_EQ(Info(hApp, DRV_PIN_ADMIN).left, 2u);
  EXPECT_EQ(Info(hApp, DRV_PIN_USER).left, 2u);
}

TEST_F(SoftTokenApp, LockoutSurvivesAReloadOfTheDriver) {
  // Two tries are enough for one failure in this driver and one in the first reload.
  Create("KeyA", [](SoftTokenCreateParams& p) { p.m_u4UserPinRetries = 2; });
  {
    u32 hApp = OpenApp(Connect("KeyA"));
    u32 r = 0;
    EXPECT_EQ(T().VerifyPIN(hApp, DRV_PIN_USER, "999999", &r), SAR_PIN_INCORRECT);
  }
  for (int reload = 1; reload <= 2; ++reload) {
    SCOPED_TRACE(reload);
    // Each round loads the library from a file name of its own, so it starts with fresh globals
    // and can know the count just from what the token stored.
    auto fresh = LoadCopy(tmp_->File(test::Utf16("reload" + std::to_string(reload) + OBR_TEST_LIB_SUFFIX)));
    ASSERT_TRUE(fresh->ok);
    u32 hDev = 0, hApp = 0, max = 0, left = 9, def = 0, r = 0;
    ASSERT_EQ(fresh->t.ConnectDev("KeyA", &hDev), SAR_OK);
    ASSERT_EQ(fresh->t.OpenApplication(hDev, kApp, &hApp), SAR_OK);
    ASSERT_EQ(fresh->t.GetPINInfo(hApp, DRV_PIN_USER, &max, &left, &def), SAR_OK);
    // The first reload finds 2 - 1 = 1 try, and the wrong PIN below spends it and locks. The
    // second finds 0, and even the right PIN is answered with SAR_PIN_LOCKED. Starting left at 9
    // exposes a call that writes nothing.
    EXPECT_EQ(left, reload == 1 ? 1u : 0u);
    EXPECT_EQ(fresh->t.VerifyPIN(hApp, DRV_PIN_USER, reload == 1 ? "999999" : kUserPin, &r),
              SAR_PIN_LOCKED);
  }
}

TEST_F(SoftTokenApp, PinInformationReportsLimitsAndTheDefaultFlag) {
  Create("KeyA");
  u32 hDev = Connect("KeyA");
  GrantDeviceRight(hDev);
  struct Case {
    u32 mode;
    u32 adminDefault, userDefault;
  } cases[] = {{0, 0, 0}, {DRV_APPMODE_USER_PIN_DEFAULT, 0, 1}, {DRV_APPMODE_ADMIN_PIN_DEFAULT, 1, 0}, {3, 1, 1}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string name = "m" + std::to_string(n++);
    // The limits differ, 7 for the administrator and 4 for the user, so mixing up the two PINs
    // would show.
    ASSERT_EQ(CreateApp(hDev, name, kAdminPin, kUserPin, 7, 4, DRV_RIGHT_USER, c.mode), SAR_OK);
    u32 hApp = OpenApp(hDev, name.c_str());
    PinInfo admin = Info(hApp, DRV_PIN_ADMIN), user = Info(hApp, DRV_PIN_USER);
    EXPECT_EQ(admin.max, 7u);
    EXPECT_EQ(admin.left, 7u);
    EXPECT_EQ(user.max, 4u);
    EXPECT_EQ(admin.isDefault, c.adminDefault);
    EXPECT_EQ(user.isDefault, c.userDefault);
    u32 r = 0;
    // The flag is cleared by the change itself, also in the rows where it was never set.
    ASSERT_EQ(T().ChangePIN(hApp, DRV_PIN_USER, kUserPin, "6543210", &r), SAR_OK);
    EXPECT_EQ(Info(hApp, DRV_PIN_USER).isDefault, 0u) << "a changed PIN is no longer the default";
  }
  u32 hApp = OpenApp(hDev);
  u32 a = 0, b = 0;
  EXPECT_EQ(T().GetPINInfo(hApp, DRV_PIN_USER, &a, &b, nullptr), SAR_INVALIDPARAMERR);
  // Passing a twice does no harm here, as the call is expected to stop at the unknown PIN type.
  EXPECT_EQ(T().GetPINInfo(hApp, 5, &a, &b, &a), SAR_USER_TYPE_INVALID);
}

TEST_F(SoftTokenApp, ChangePinChecksLengthsBeforeSpendingATry) {
  Create("KeyA");
  u32 hApp = OpenApp(Connect("KeyA"));
  struct Case {
    const char *oldPin, *newPin;
    u32 rc;
    const char* why;
  } cases[] = {
      {kUserPin, "12345", SAR_PIN_LEN_RANGE, "new PIN of 5 bytes"},
      {kUserPin, "12345678901234567", SAR_PIN_LEN_RANGE, "new PIN of 17 bytes"},
      {"1", "654321", SAR_PIN_LEN_RANGE, "old PIN too short to be right"},
      {kUserPin, "1234567890123456", SAR_OK, "16 bytes"},
      {"1234567890123456", kUserPin, SAR_OK, "and back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    u32 r = 0;
    EXPECT_EQ(T().ChangePIN(hApp, DRV_PIN_USER, c.oldPin, c.newPin, &r), c.rc);
  }
  EXPECT_EQ(Info(hApp, DRV_PIN_USER).left, SOFTTOKEN_DEFAULT_RETRIES);
  u32 r = 0;
  EXPECT_EQ(T().ChangePIN(hApp, DRV_PIN_USER, nullptr, kUserPin, &r), SAR_INVALIDPARAMERR);
}

TEST_F(SoftTokenApp, LoginEndsWithClearCloseAndRemoval) {
  const auto [hDev, hApp] = UserAppWithFile(DRV_RIGHT_USER);
  ASSERT_FALSE(HasFailure());
  u8 buf[4];
  u32 len = 0;
  // Reading "f" needs the user's right, so the result code tells whether the application is logged
  // in without changing that state.
  auto canRead = [&](u32 h) { return T().ReadFile(h, "f", 0, 4, buf, &len); };
  ASSERT_EQ(canRead(hApp), SAR_OK);

  u32 second = OpenApp(hDev);
  EXPECT_EQ(canRead(second), SAR_OK) << "the login belongs to the application in this process";
  ASSERT_EQ(T().ClearSecureState(second), SAR_OK);
  EXPECT_EQ(canRead(hApp), SAR_USER_NOT_LOGGED_IN) << "clearing through any handle logs out";

  LoginUser(hApp);
  // Two handles are open on the application, so this close leaves one and the login stays; the
  // next close leaves none and ends it.
  ASSERT_EQ(T().CloseApplication(hApp), SAR_OK);
  EXPECT_EQ(canRead(second), SAR_OK) << "another handle is still open";
  ASSERT_EQ(T().CloseApplication(second), SAR_OK);
  u32 third = OpenApp(hDev);
  EXPECT_EQ(canRead(third), SAR_USER_NOT_LOGGED_IN) << "closing the last handle logs out";

  LoginUser(third);
  // The token returns at once, yet the new connection starts logged out: a login does not outlive
  // the removal.
  ASSERT_EQ(C().Unplug(Store(), "KeyA"), SAR_OK);
  ASSERT_EQ(C().Plug(Store(), "KeyA"), SAR_OK);
  u32 again = OpenApp(Connect("KeyA"));
  EXPECT_EQ(canRead(again), SAR_USER_NOT_LOGGED_IN) << "removal logs out";
}

TEST_F(SoftTokenApp, LoginBelongsToTheProcessThatLoggedIn) {
  const u32 hApp = UserAppWithFile(DRV_RIGHT_USER).hApp;
  ASSERT_FALSE(HasFailure());
  // Another instance of the driver has globals of its own, as it would in another process.
  auto other = LoadCopy(tmp_->File(test::Utf16(std::string("other") + OBR_TEST_LIB_SUFFIX)));
  ASSERT_TRUE(other->ok);
  u32 hDev = 0, hOther = 0, len = 0;
  u8 buf[4];
  ASSERT_EQ(other->t.ConnectDev("KeyA", &hDev), SAR_OK);
  ASSERT_EQ(other->t.OpenApplication(hDev, kApp, &hOther), SAR_OK);
  EXPECT_EQ(other->t.ReadFile(hOther, "f", 0, 4, buf, &len), SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(other->t.CreateFile(hOther, "g", 4, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE), SAR_USER_NOT_LOGGED_IN)
      << "the application's file-creation right is the user's";
  // The first driver still reads after the refusals above, so the other copy's calls did not
  // disturb its login.
  EXPECT_EQ(T().ReadFile(hApp, "f", 0, 4, buf, &len), SAR_OK);
}

TEST_F(SoftTokenApp, PinsAreNotStoredInTheClear) {
  const std::string admin = "AdminSecret1", user = "UserSecret2", dev = "DeviceSecret3";
  // The parameters borrow pointers into the strings above, which therefore have to outlive this
  // call.
  Create("KeyA", [&](SoftTokenCreateParams& p) {
    p.m_szAdminPin = admin.c_str();
    p.m_szUserPin = user.c_str();
    p.m_szDevPin = dev.c_str();
  });
  std::vector<u8> image;
  ASSERT_TRUE(test::ReadFileBytes(StoreFile(TokenFileOf("KeyA")), image));
  auto devValue = DevPinValue(dev);
  // A std::string built from a range keeps embedded NULs, so the search covers the whole file
  // image.
  std::string bytes(image.begin(), image.end());
  // The device PIN is looked for twice, as typed and as the value DevPinValue makes of it, because
  // that value is what the driver accepts for verification and would serve as well as the PIN.
  for (const std::string& secret :
       {admin, user, dev, std::string(devValue.begin(), devValue.end())}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace obr::sttest
