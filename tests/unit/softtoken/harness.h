// The software token driver under test, loaded by path and driven through its tables, each test
// with a store of its own.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/secret.h"
#include "base/types.h"
#include "obrion/obr_driver.h"
#include "platform/platform.h"
#include "softtoken/softtoken_control.h"
#include "sys.h"
#include "support/temp_dir.h"

namespace obr::sttest {

// PINs of the tokens the tests create (the control interface's defaults).
constexpr const char* kDevPin = SOFTTOKEN_DEFAULT_DEV_PIN;
constexpr const char* kAdminPin = SOFTTOKEN_DEFAULT_ADMIN_PIN;
constexpr const char* kUserPin = SOFTTOKEN_DEFAULT_USER_PIN;
constexpr const char* kApp = SOFTTOKEN_DEFAULT_APP;
// Verifiers as cheap as the driver allows, so that the suites stay quick.
constexpr u32 kTestKdfIterations = 1000;

struct Driver {
  platform::ModuleHandle module = nullptr;
  DriverTable t{};
  SoftTokenControlTable c{};
  bool ok = false;
  ~Driver();
};

// The staged driver, loaded once for the whole program and never unloaded.
Driver& Staged();
// A copy of the staged driver at `path`, loaded from there: it has globals of its own, as the
// driver has in another process or after the process loaded it again.
std::unique_ptr<Driver> LoadCopy(const std::u16string& path);

// The device PIN value of a PIN text, derived as the library derives it before it calls the
// driver; held in a wiping buffer of 16 bytes.
SecretBytes DevPinValue(const std::string& text);
// The device-authentication cryptogram: SM4-ECB under `key` of the 8-byte challenge followed by
// 8 zero bytes.
std::array<u8, 16> AuthCryptogram(const u8 key[16], const u8 challenge[8]);
// A multi-string as a list of names.
std::vector<std::string> SplitList(const char* list, u32 size);

SoftTokenCreateParams TestParams(const char* name);

class SoftTokenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  DriverTable& T() { return drv_->t; }
  SoftTokenControlTable& C() { return drv_->c; }
  const char* Store() const { return store_.c_str(); }
  // A token with the test defaults, adjusted by `adjust`; the test fails unless it is created.
  void Create(const std::string& name,
              const std::function<void(SoftTokenCreateParams&)>& adjust = {});
  u32 Connect(const std::string& name);
  u32 OpenApp(u32 hDev, const char* app = kApp);
  void GrantDeviceRight(u32 hDev);
  void LoginUser(u32 hApp);
  void LoginAdmin(u32 hApp);
  // Token "KeyA", connected, its application opened with the user logged in, holding the 4-byte
  // file "f" whose read and write rights are both `right`.
  struct UserApp {
    u32 hDev, hApp;
  };
  UserApp UserAppWithFile(u32 right);
  // Path of a file of the store (the token, plug and lock files are "<stem>.token" and so on).
  std::u16string StoreFile(const std::string& name) const;
  std::string TokenFileOf(const std::string& tokenName) const;

  std::unique_ptr<test::TempDir> tmp_;
  std::string store_;
  Driver* drv_ = nullptr;
};

// Token "KeyA", connected, with its application open.
class SoftTokenAppTest : public SoftTokenTest {
 protected:
  void SetUp() override;
  u32 hDev_ = 0, hApp_ = 0;
};

// As SoftTokenAppTest, with the user logged in and the empty container "c" made.
class SoftTokenContainerTest : public SoftTokenAppTest {
 protected:
  void SetUp() override;
  u32 hCont_ = 0;
};

}  // namespace obr::sttest
