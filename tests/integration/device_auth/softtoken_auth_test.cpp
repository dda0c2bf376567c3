// Device authentication and the device PIN against the software token driver, whose
// authentication cipher is SM4: the library's cryptogram has to be the one the token expects,
// and the device PIN value the one the token was created with.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "softtoken/softtoken_control.h"
#include "support/env.h"
#include "support/fresh_library.h"
#include "support/temp_dir.h"

namespace obr::test {
namespace {

constexpr char kToken[] = "Key-Auth";
// Ten characters; the wrong PIN "device-pix" used below has the same length and differs only in
// the last one.
constexpr char kDevPin[] = "device-pin";
const u8 kAuthKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                         0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// Works with a real token in a temporary store instead of scripted answers, so the tests see the
// effect of an authentication and not the calls behind it.
class SoftTokenAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<TempDir>("stauth");
    ASSERT_TRUE(store_->Ok());
    // Set before the library and its driver are loaded, so the driver finds the temporary store
    // whenever it reads the variable.
    SetEnv(SOFTTOKEN_STORE_ENV, Utf8(store_->File(u"store")));
    FreshLibraryOptions o;
    o.driver = DriverKind::SoftToken;
    lib_ = std::make_unique<FreshLibrary>(o);
    ASSERT_TRUE(lib_->Loaded());
    // The fixture takes its own reference to the driver module to reach the control export, and
    // gives it back in TearDown.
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
    p.m_szDevPin = kDevPin;
    // More than the three wrong PINs the PIN test tries in all, so the token does not lock in the
    // middle of it.
    p.m_u4DevPinRetries = 5;
    p.m_pu1AuthKey = kAuthKey;
    p.m_u4KdfIterations = 1000;
    ASSERT_EQ(ctl_.Create(nullptr, &p), 0u);
    u32 count = 0;
    // Runs after the token is created, since the count has to include it; the tests then address
    // it as port 1.
    ASSERT_EQ(M().ObrEnumDev(nullptr, &count), 0u);
    ASSERT_EQ(count, 1u);
  }
  // Takes things down in reverse: the library first, then the driver reference, and the store's
  // directory last, when neither needs its files. It also runs after a failed SetUp, hence the
  // null check.
  void TearDown() override {
    lib_.reset();
    if (driver_ != nullptr) platform::FreeModule(driver_);
    SetEnv(SOFTTOKEN_STORE_ENV, "");
    store_.reset();
  }
  ObrFunctionList& M() { return lib_->Main(); }
  u32 Len(const char* s) { return static_cast<u32>(std::strlen(s)); }

  std::unique_ptr<TempDir> store_;
  std::unique_ptr<FreshLibrary> lib_;
  platform::ModuleHandle driver_ = nullptr;
  SoftTokenControlTable ctl_{};
};

TEST_F(SoftTokenAuth, Sm4AuthenticationWithTheTokensKey) {
  // ObrBlankDev serves as the probe: it is refused until the device right is there, so its later
  // success proves that the token accepted the cryptogram.
  EXPECT_EQ(M().ObrBlankDev(1), RC_NOT_LOGGED_IN) << "no device right yet";
  EXPECT_EQ(M().ObrVerifyDevPin(1, kAuthKey, 16, OBR_DEVPIN_MODE_AUTHKEY), 0u);
  EXPECT_EQ(M().ObrBlankDev(1), 0u) << "the token granted the device right";
  u8 wrong[16];
  std::memcpy(wrong, kAuthKey, 16);
  // Flips one bit, turning the last byte from 0x10 into 0x11; a key this close must still fail.
  wrong[15] ^= 1;
  EXPECT_EQ(M().ObrVerifyDevPin(1, wrong, 16, OBR_DEVPIN_MODE_AUTHKEY), SAR_FAIL);
  EXPECT_EQ(M().ObrVerifyDevPin(1, kAuthKey, 16, OBR_DEVPIN_MODE_AUTHKEY), 0u)
      << "each authentication takes a fresh challenge";
}

TEST_F(SoftTokenAuth, TheDevicePinAndItsChange) {
  EXPECT_EQ(M().ObrVerifyDevPin(1, kDevPin, Len(kDevPin), OBR_DEVPIN_MODE_PIN), 0u);
  // The low four bits of the code are masked off, so only the rest has to match RC_PIN_WRONG.
  EXPECT_EQ(M().ObrVerifyDevPin(1, "device-pix", 10, OBR_DEVPIN_MODE_PIN) & 0xFFFFFFF0u,
            RC_PIN_WRONG);
  // A change with a wrong old PIN must leave the PIN alone; the next call proves it by still
  // succeeding with kDevPin as the old one.
  EXPECT_EQ(M().ObrChangeDevPin(1, "device-pix", 10, "new-pin", 7, OBR_DEVPIN_MODE_PIN) &
                0xFFFFFFF0u,
            RC_PIN_WRONG);
  EXPECT_EQ(M().ObrChangeDevPin(1, kDevPin, Len(kDevPin), "new-pin", 7, OBR_DEVPIN_MODE_PIN), 0u);
  EXPECT_EQ(M().ObrVerifyDevPin(1, "new-pin", 7, OBR_DEVPIN_MODE_PIN), 0u);
  EXPECT_EQ(M().ObrVerifyDevPin(1, kDevPin, Len(kDevPin), OBR_DEVPIN_MODE_PIN) & 0xFFFFFFF0u,
            RC_PIN_WRONG);
  // Even with the right old PIN, mode 1 answers 1: the authentication key cannot be changed this
  // way.
  EXPECT_EQ(M().ObrChangeDevPin(1, "new-pin", 7, "x", 1, OBR_DEVPIN_MODE_AUTHKEY), 1u);
}

}  // namespace
}  // namespace obr::test
