// Applications, PINs and files through the library and the software token driver, on a token in
// a temporary store: what the library caches has to agree with what the token enforces, also
// after the token is pulled out and plugged in again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_lib.h"
#include "softtoken/softtoken_control.h"
#include "support/env.h"
#include "support/fresh_library.h"
#include "support/temp_dir.h"

namespace obr::test {
namespace {

using namespace std::string_literals;

constexpr char kToken[] = "Key-Apps";
constexpr char kAdminPin[] = "admin-pin-1";
constexpr char kUserPin[] = "user-pin-1";
const u8 kAuthKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

u32 Len(const char* s) { return static_cast<u32>(std::strlen(s)); }

class SoftTokenApps : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TempDir>("stapps");
    ASSERT_TRUE(store_->Ok());
    SetEnv(SOFTTOKEN_STORE_ENV, Utf8(store_->File(u"store")));
    FreshLibraryOptions o;
    o.driver = DriverKind::SoftToken;
    lib_ = std::make_unique<FreshLibrary>(o);
    ASSERT_TRUE(lib_->Loaded());
    // The library's own copy of the driver: loading it again gives the same module.
    driver_ = platform::LoadModule(lib_->DriverPath().c_str());
    ASSERT_NE(driver_, nullptr);
    auto get = reinterpret_cast<SoftTokenGetControlFn>(
        platform::FindSymbol(driver_, SOFTTOKEN_CONTROL_EXPORT));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(get(&ctl_), 0u);
    SoftTokenCreateParams p;
    std::memset(&p, 0, sizeof p);
    p.m_u4Size = sizeof p;
    p.m_szName = kToken;
    p.m_u4KdfIterations = 1000;
    p.m_u4Flags = SOFTTOKEN_CREATE_UNFORMATTED | SOFTTOKEN_CREATE_NO_APP;
    ASSERT_EQ(ctl_.Create(nullptr, &p), 0u);
    u32 count = 0;
    ASSERT_EQ(M().ObrEnumDev(nullptr, &count), 0u);
    ASSERT_EQ(count, 1u);
    // The first format needs no right and leaves this host holding the device right.
    ASSERT_EQ(M().ObrFormatDev(1, "12345678", 8, 10, kAuthKey, 16, 10, 0), 0u);
  }
  void TearDown() override {
    lib_.reset();
    if (driver_ != nullptr) platform::FreeModule(driver_);
    SetEnv(SOFTTOKEN_STORE_ENV, "");
    store_.reset();
  }
  ObrFunctionList& M() { return lib_->Main(); }

  // Pulls the token out and plugs it in again, each time until the library has seen the event.
  void Replug() {
    ASSERT_EQ(ctl_.Unplug(nullptr, kToken), 0u);
    ASSERT_TRUE(AwaitEvent(OBR_EVENT_REMOVED));
    ASSERT_EQ(ctl_.Plug(nullptr, kToken), 0u);
    ASSERT_TRUE(AwaitEvent(OBR_EVENT_INSERTED));
  }
  bool AwaitEvent(u32 wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      u32 port = 0, event = 0;
      if (M().ObrWaitForDevEvent(&port, &event, OBR_WAIT_POLL) == 0 && port == 1 &&
          event == wanted) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  u32 CreateAndOpenApp() {
    EXPECT_EQ(M().ObrCreateApp(1, "APP", kAdminPin, Len(kAdminPin), 5, kUserPin, Len(kUserPin),
                               3, 0),
              0u);
    u32 h = 0;
    EXPECT_EQ(M().ObrOpenApp(1, "APP", &h), 0u);
    return h;
  }
  std::string Files(u32 hApp) { return FileListOf(M(), hApp); }

  std::unique_ptr<TempDir> store_;
  std::unique_ptr<FreshLibrary> lib_;
  platform::ModuleHandle driver_ = nullptr;
  SoftTokenControlTable ctl_{};
};

TEST_F(SoftTokenApps, PinsLockAfterTheirTriesAndTheAdministratorUnblocks) {
  const u32 app = CreateAndOpenApp();
  ASSERT_NE(app, 0u);
  u32 length = 0;
  ASSERT_EQ(M().ObrEnumApp(1, nullptr, &length), 0u);
  std::string list(length, '\xEE');
  ASSERT_EQ(M().ObrEnumApp(1, list.data(), &length), 0u);
  EXPECT_EQ(list, "APP\0\0"s);

  OBR_BYTE maxCount = 0, left = 0;
  u32 isDefault = 0;
  ASSERT_EQ(M().ObrGetUserPinInfo(app, &maxCount, &left, &isDefault), 0u);
  EXPECT_EQ(maxCount, 3);
  EXPECT_EQ(left, 3);
  EXPECT_EQ(isDefault, 1u) << "created with mode 3: both PINs start as default";
  ASSERT_EQ(M().ObrGetAdminPinInfo(app, &maxCount, &left, &isDefault), 0u);
  EXPECT_EQ(maxCount, 5);

  struct Step {
    const char* pin;
    u32 rc;
    const char* why;
  } steps[] = {
      {"wrong-pin-1", RC_PIN_WRONG + 2, "two tries left"},
      {"wrong-pin-1", RC_PIN_WRONG + 1, "one try left"},
      {"wrong-pin-1", RC_PIN_LOCKED, "the last try locks it"},
      {kUserPin, RC_PIN_LOCKED, "the right PIN no longer helps"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.why);
    EXPECT_EQ(M().ObrVerifyPin(app, s.pin, Len(s.pin), OBR_PIN_USER), s.rc);
  }
  EXPECT_EQ(M().ObrUnblockPin(app, "wrong-admin", 11, "user-pin-2", 10), RC_PIN_WRONG + 4);
  ASSERT_EQ(M().ObrUnblockPin(app, kAdminPin, Len(kAdminPin), "user-pin-2", 10), 0u);
  EXPECT_EQ(M().ObrVerifyPin(app, "user-pin-2", 10, OBR_PIN_USER), 0u);
  EXPECT_EQ(M().ObrChangePin(app, "user-pin-2", 10, "user-pin-3", 10, OBR_PIN_USER), 0u);
  EXPECT_EQ(M().ObrVerifyPin(app, "user-pin-2", 10, OBR_PIN_USER), RC_PIN_WRONG + 2);
  EXPECT_EQ(M().ObrVerifyPin(app, "user-pin-3", 10, OBR_PIN_USER), 0u);
  EXPECT_EQ(M().ObrChangePin(app, kAdminPin, Len(kAdminPin), "admin-pin-2", 11, OBR_PIN_ADMIN),
            0u);
  EXPECT_EQ(M().ObrVerifyPin(app, "admin-pin-2", 11, OBR_PIN_ADMIN), 0u);
  EXPECT_EQ(M().ObrVerifyPin(app, "short", 5, OBR_PIN_USER), RC_PIN_LENGTH);
}

TEST_F(SoftTokenApps, FilesKeepTheirRightsAndContentsAcrossAReplug) {
  u32 app = CreateAndOpenApp();
  ASSERT_NE(app, 0u);
  ASSERT_EQ(M().ObrVerifyPin(app, kUserPin, Len(kUserPin), OBR_PIN_USER), 0u);
  ASSERT_EQ(M().ObrCreateFile(app, "public", 100, OBR_RIGHT_ANYONE, OBR_RIGHT_USER, 0), 0u);
  ASSERT_EQ(M().ObrCreateFile(app, "secret", 64, OBR_RIGHT_USER, OBR_RIGHT_ADMIN, 0), 0u);
  ASSERT_EQ(M().ObrCreateFile(app, "large", 12000, OBR_RIGHT_ANYONE, OBR_RIGHT_USER, 0), 0u);
  EXPECT_EQ(M().ObrCreateFile(app, "public", 10, 0, 0, 0), RC_FILE_EXISTS);
  EXPECT_EQ(Files(app), "public\0secret\0large\0"s);

  u32 pub = 0, secret = 0, large = 0;
  ASSERT_EQ(M().ObrOpenFile(app, "public", &pub), 0u);
  ASSERT_EQ(M().ObrOpenFile(app, "secret", &secret), 0u);
  ASSERT_EQ(M().ObrOpenFile(app, "large", &large), 0u);
  FileAttrRecord attr;
  ASSERT_EQ(M().ObrGetFileAttr(secret, &attr), 0u);
  EXPECT_EQ(attr.m_u4FileSize, 64u);
  EXPECT_EQ(attr.m_u4ReadRight, OBR_RIGHT_USER);
  EXPECT_EQ(attr.m_u4WriteRight, OBR_RIGHT_ADMIN);

  const std::string hello = "hello, token";
  ASSERT_EQ(M().ObrWriteFile(pub, hello.data(), 10, Len(hello.c_str())), 0u);
  std::vector<u8> tail(2000, 0x5A);
  ASSERT_EQ(M().ObrWriteFile(large, tail.data(), 10000, 2000), 0u);
  EXPECT_EQ(M().ObrWriteFile(secret, "x", 0, 1), RC_NOT_LOGGED_IN) << "the administrator writes";
  char out[32] = {};
  ASSERT_EQ(M().ObrReadFile(pub, out, 10, Len(hello.c_str())), 0u) << "a handle from before";
  EXPECT_EQ(std::string(out), hello);
  std::vector<u8> back(2000);
  ASSERT_EQ(M().ObrReadFile(large, back.data(), 10000, 2000), 0u);
  EXPECT_EQ(back, tail);

  // Logged out, the token refuses what needs the user; files nobody protects stay readable.
  ASSERT_EQ(M().ObrClearPin(app, OBR_PIN_USER), 0u);
  EXPECT_EQ(M().ObrReadFile(secret, out, 0, 4), RC_NOT_LOGGED_IN);
  EXPECT_EQ(M().ObrWriteFile(pub, "x", 0, 1), RC_NOT_LOGGED_IN);
  EXPECT_EQ(M().ObrDeleteFile(app, "public"), RC_NOT_LOGGED_IN);
  ASSERT_EQ(M().ObrReadFile(pub, out, 10, 5), 0u);

  Replug();
  EXPECT_EQ(M().ObrReadFile(pub, out, 0, 4), RC_FILE_NOT_FOUND) << "handles went with the key";
  ASSERT_EQ(M().ObrOpenApp(1, "APP", &app), 0u);
  EXPECT_EQ(Files(app), "public\0secret\0large\0"s);
  ASSERT_EQ(M().ObrOpenFile(app, "public", &pub), 0u);
  std::memset(out, 0, sizeof out);
  ASSERT_EQ(M().ObrReadFile(pub, out, 10, Len(hello.c_str())), 0u);
  EXPECT_EQ(std::string(out), hello) << "the content stayed on the token";
  ASSERT_EQ(M().ObrOpenFile(app, "secret", &secret), 0u);
  EXPECT_EQ(M().ObrReadFile(secret, out, 0, 4), RC_NOT_LOGGED_IN) << "the login did not survive";
  ASSERT_EQ(M().ObrVerifyPin(app, kUserPin, Len(kUserPin), OBR_PIN_USER), 0u);
  ASSERT_EQ(M().ObrReadFile(secret, out, 0, 4), 0u);

  ASSERT_EQ(M().ObrDeleteFile(app, "public"), 0u);
  EXPECT_EQ(Files(app), "secret\0large\0"s);
  EXPECT_EQ(M().ObrReadFile(secret, out, 0, 4), 0u) << "the other handles outlive the deletion";

  // The device right went with the key: the token refuses to delete the application, which
  // stays open under its handle.
  EXPECT_EQ(M().ObrDeleteApp(1, "APP"), RC_NOT_LOGGED_IN);
  u32 again = 0;
  ASSERT_EQ(M().ObrOpenApp(1, "APP", &again), 0u);
  EXPECT_EQ(again, app);
  EXPECT_EQ(Files(app), "secret\0large\0"s);
}

}  // namespace
}  // namespace obr::test
