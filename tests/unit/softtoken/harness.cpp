#include "harness.h"

#include <cstring>
#include <filesystem>

#include "device/device_pin.h"
#include "support/fresh_library.h"
#include "crypto/sm4.h"

namespace obr::sttest {
namespace {

// Succeeds only if both exports exist, both calls return SAR_OK and both tables carry the version
// these tests were built for.
bool Fill(Driver& d) {
  auto get = reinterpret_cast<DrvGetFunctionListFn>(
      platform::FindSymbol(d.module, DRV_EXPORT_GET_FUNCTION_LIST));
  auto ctl = reinterpret_cast<SoftTokenGetControlFn>(
      platform::FindSymbol(d.module, SOFTTOKEN_CONTROL_EXPORT));
  if (get == nullptr || ctl == nullptr) return false;
  d.t.Version = 1;
  if (get(&d.t) != SAR_OK || ctl(&d.c) != SAR_OK) return false;
  return d.t.Version == DRV_CONTRACT_VERSION && d.c.Version == SOFTTOKEN_CONTROL_VERSION;
}

}  // namespace

// The function pointers in the tables lead into the module, so none may be called after this.
Driver::~Driver() {
  if (module != nullptr) platform::FreeModule(module);
}

Driver& Staged() {
  // Kept by pointer and never deleted, so the library is not unloaded while the program exits. A
  // failed load is remembered too, and each SetUp then reports it.
  static Driver* d = [] {
    auto* drv = new Driver;
    drv->module = platform::LoadModule(test::StagedSoftTokenDriverPath().c_str());
    drv->ok = drv->module != nullptr && Fill(*drv);
    return drv;
  }();
  return *d;
}

// The result is never null; callers check ok. Let it go before its directory is removed, since
// Windows does not delete the file of a loaded library.
std::unique_ptr<Driver> LoadCopy(const std::u16string& path) {
  auto d = std::make_unique<Driver>();
  if (!test::CopyFileTo(test::StagedSoftTokenDriverPath(), path)) return d;
  d->module = platform::LoadModule(path.c_str());
  d->ok = d->module != nullptr && Fill(*d);
  return d;
}

SecretBytes DevPinValue(const std::string& text) {
  Wiped<DevPinValueBuffer> value;
  DeriveDevPinValue(value.value, text.data(), static_cast<u32>(text.size()));
  return SecretBytes(value.value, value.value + kDevPinValueBytes);
}

std::array<u8, 16> AuthCryptogram(const u8 key[16], const u8 challenge[8]) {
  // The 8-byte challenge fills the first half of the block and zeros the second.
  u8 block[16] = {};
  std::memcpy(block, challenge, 8);
  std::array<u8, 16> out{};
  Sm4EncryptBlock(key, block, out.data());
  return out;
}

// Names follow each other, each with its NUL, up to an empty name or the end. For "a\0bc\0\0" with
// size 6, names start at 0 and 2, and the NUL at 5 stops the loop.
std::vector<std::string> SplitList(const char* list, u32 size) {
  std::vector<std::string> names;
  u32 at = 0;
  while (at < size && list[at] != '\0') {
    std::string name(list + at);
    at += static_cast<u32>(name.size()) + 1;
    names.push_back(name);
  }
  return names;
}

// Only the pointer to the name is stored, so the string must outlive the result.
SoftTokenCreateParams TestParams(const char* name) {
  SoftTokenCreateParams p;
  std::memset(&p, 0, sizeof p);
  p.m_u4Size = sizeof p;
  p.m_szName = name;
  p.m_u4KdfIterations = kTestKdfIterations;
  return p;
}

void SoftTokenTest::SetUp() {
  drv_ = &Staged();
  ASSERT_TRUE(drv_->ok) << "cannot load " << test::Utf8(test::StagedSoftTokenDriverPath());
  tmp_ = std::make_unique<test::TempDir>("softtoken");
  ASSERT_TRUE(tmp_->Ok());
  store_ = test::Utf8(tmp_->File(u"store"));
  SetEnv(SOFTTOKEN_STORE_ENV, store_);
  // Start from a clean process state: no handles, no cancel in force.
  T().LibControl(0, DRV_LIBCTL_RESET_SESSION, 0, 0);
  // A listing lifts a cancel left by an earlier test.
  u32 size = 0;
  T().EnumDev(1, nullptr, &size);
}

void SoftTokenTest::TearDown() {
  // TearDown also runs after a failed SetUp, when the driver may be missing.
  if (drv_ != nullptr && drv_->ok) T().LibControl(0, DRV_LIBCTL_RESET_SESSION, 0, 0);
  SetEnv(SOFTTOKEN_STORE_ENV, "");
  tmp_.reset();
}

void SoftTokenTest::Create(const std::string& name,
                           const std::function<void(SoftTokenCreateParams&)>& adjust) {
  SoftTokenCreateParams p = TestParams(name.c_str());
  // Runs after the defaults, so a test can override any of them.
  if (adjust) adjust(p);
  ASSERT_EQ(C().Create(nullptr, &p), SAR_OK) << "creating " << name;
}

u32 SoftTokenTest::Connect(const std::string& name) {
  u32 h = 0;
  // ASSERT needs a void function, so a failure here is recorded and the test goes on with handle
  // 0.
  EXPECT_EQ(T().ConnectDev(name.c_str(), &h), SAR_OK) << "connecting " << name;
  return h;
}

u32 SoftTokenTest::OpenApp(u32 hDev, const char* app) {
  u32 h = 0;
  EXPECT_EQ(T().OpenApplication(hDev, app, &h), SAR_OK) << "opening " << app;
  return h;
}

void SoftTokenTest::GrantDeviceRight(u32 hDev) {
  auto v = DevPinValue(kDevPin);
  ASSERT_EQ(T().VerifyDevPin(hDev, v.data(), 16), SAR_OK);
}

void SoftTokenTest::LoginUser(u32 hApp) {
  u32 tries = 0;
  ASSERT_EQ(T().VerifyPIN(hApp, DRV_PIN_USER, kUserPin, &tries), SAR_OK);
}

void SoftTokenTest::LoginAdmin(u32 hApp) {
  u32 tries = 0;
  ASSERT_EQ(T().VerifyPIN(hApp, DRV_PIN_ADMIN, kAdminPin, &tries), SAR_OK);
}

// Leaves the user logged in; a test of another state must clear it first.
SoftTokenTest::UserApp SoftTokenTest::UserAppWithFile(u32 right) {
  Create("KeyA");
  UserApp a{Connect("KeyA"), 0};
  a.hApp = OpenApp(a.hDev);
  LoginUser(a.hApp);
  EXPECT_EQ(T().CreateFile(a.hApp, "f", 4, right, right), SAR_OK);
  return a;
}

void SoftTokenAppTest::SetUp() {
  SoftTokenTest::SetUp();
  Create("KeyA");
  hDev_ = Connect("KeyA");
  hApp_ = OpenApp(hDev_);
}

void SoftTokenContainerTest::SetUp() {
  SoftTokenAppTest::SetUp();
  LoginUser(hApp_);
  ASSERT_EQ(T().CreateContainer(hApp_, "c", &hCont_), SAR_OK);
}

std::u16string SoftTokenTest::StoreFile(const std::string& name) const {
  return test::JoinPath(test::Utf16(store_), test::Utf16(name));
}

std::string SoftTokenTest::TokenFileOf(const std::string& tokenName) const {
  // The one token file of a store that holds only this token.
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a store directory that cannot be opened gives no entries instead of an
  // exception, and the count below fails.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(test::Utf16(store_)), ec)) {
    std::string n = e.path().filename().string();
    if (n.size() > 6 && n.compare(n.size() - 6, 6, ".token") == 0) names.push_back(n);
  }
  EXPECT_EQ(names.size(), 1u) << "the store should hold only " << tokenName;
  return names.empty() ? std::string() : names[0];
}

}  // namespace obr::sttest
