// Real slots of the software token driver, called through its table while the n-th allocation
// fails, for every n until the call gets through: each failing call answers SAR_MEMORYERR and
// leaves the token file as it was, byte for byte (the sanitizer run sees that nothing leaks).
#include "driver_slots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "failing_new.h"
#include "obrion/obr_driver.h"
#include "platform/platform.h"
#include "softtoken/softtoken_control.h"
#include "support/fresh_library.h"
#include "support/temp_dir.h"

namespace obr::test {
namespace {

class DriverSlotsOutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ReplacedNewReachesTheDriver()) {
      GTEST_SKIP() << "the driver DLL allocates with its own operator new, which this program "
                      "cannot replace";
    }
    module_ = platform::LoadModule(StagedSoftTokenDriverPath().c_str());
    ASSERT_NE(module_, nullptr);
    auto get = reinterpret_cast<DrvGetFunctionListFn>(
        platform::FindSymbol(module_, DRV_EXPORT_GET_FUNCTION_LIST));
    auto ctl = reinterpret_cast<SoftTokenGetControlFn>(
        platform::FindSymbol(module_, SOFTTOKEN_CONTROL_EXPORT));
    ASSERT_TRUE(get != nullptr && ctl != nullptr);
    t_.Version = 1;
    ASSERT_EQ(get(&t_), SAR_OK);
    ASSERT_EQ(ctl(&c_), SAR_OK);
    tmp_ = std::make_unique<TempDir>("alloc");
    store_ = Utf8(tmp_->File(u"store"));
    SetStoreVariable(store_.c_str());

    SoftTokenCreateParams p{};
    p.m_u4Size = sizeof p;
    p.m_szName = "KeyA";
    p.m_u4KdfIterations = 1000;
    ASSERT_EQ(c_.Create(nullptr, &p), SAR_OK);
    ASSERT_EQ(t_.ConnectDev("KeyA", &hDev_), SAR_OK);
    ASSERT_EQ(t_.OpenApplication(hDev_, SOFTTOKEN_DEFAULT_APP, &hApp_), SAR_OK);
    u32 tries = 0;
    ASSERT_EQ(t_.VerifyPIN(hApp_, DRV_PIN_USER, SOFTTOKEN_DEFAULT_USER_PIN, &tries), SAR_OK);
  }
  void TearDown() override {
    if (module_ != nullptr) t_.LibControl(0, DRV_LIBCTL_RESET_SESSION, 0, 0);
    SetStoreVariable("");
  }

  std::vector<u8> TokenFile() {
    // The store holds one token: its file is the one ending in ".token".
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(tmp_->File(u"store")))) {
      if (e.path().extension() == ".token") files.push_back(e.path());
    }
    std::vector<u8> bytes;
    EXPECT_EQ(files.size(), 1u);
    if (!files.empty()) {
      EXPECT_TRUE(ReadFileBytes(files[0].u16string(), bytes));
    }
    return bytes;
  }

  // Calls `slot` with the n-th allocation failing for n = 1, 2, ... until it succeeds.
  void EveryAllocationFails(const char* what, const std::function<u32()>& slot) {
    SCOPED_TRACE(what);
    const std::vector<u8> before = TokenFile();
    for (long n = 1;; ++n) {
      FailAllocation(n);
      const u32 rc = slot();
      if (!StopFailing()) {
        EXPECT_EQ(rc, SAR_OK) << "with every allocation granted";
        EXPECT_GT(n, 1) << "the slot allocates, so some allocation failed first";
        return;
      }
      ASSERT_EQ(rc, SAR_MEMORYERR) << "allocation " << n;
      ASSERT_EQ(TokenFile(), before) << "allocation " << n << " changed the token";
      ASSERT_LT(n, 100000);
    }
  }

  platform::ModuleHandle module_ = nullptr;  // stays loaded: the driver is never unloaded
  DriverTable t_{};
  SoftTokenControlTable c_{};
  std::unique_ptr<TempDir> tmp_;
  std::string store_;
  u32 hDev_ = 0, hApp_ = 0;
};

TEST_F(DriverSlotsOutOfMemory, EnumApplication) {
  char names[256];
  EveryAllocationFails("EnumApplication", [&] {
    u32 size = sizeof names;
    return t_.EnumApplication(hDev_, names, &size);
  });
  EXPECT_STREQ(names, SOFTTOKEN_DEFAULT_APP);
}

TEST_F(DriverSlotsOutOfMemory, CreateFile) {
  EveryAllocationFails("CreateFile", [&] {
    return t_.CreateFile(hApp_, "f", 16, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE);
  });
  DrvFileAttr attr{};
  EXPECT_EQ(t_.GetFileInfo(hApp_, "f", &attr), SAR_OK);
  EXPECT_EQ(t_.CreateFile(hApp_, "f", 16, DRV_RIGHT_ANYONE, DRV_RIGHT_ANYONE),
            SAR_FILE_ALREADY_EXIST)
      << "created once, by the call that got through";
}

}  // namespace
}  // namespace obr::test
