// A test of the staged obr against one plugged virtual token of the test's own store, made through
// the software token's control export: its port, PIN files and the file helpers a user's script
// would use.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "obr_runner.h"
#include "obrion/obr_driver.h"
#include "platform/platform.h"
#include "softtoken/softtoken_control.h"

namespace obr::test {

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The control table of the staged driver, or null when it has none.
inline const SoftTokenControlTable* TokenControl() {
  static SoftTokenControlTable table{};
  static bool loaded = false;
  if (!loaded) {
    const std::u16string path = Utf16(StagedFile(DriverName()));
    platform::ModuleHandle m = platform::LoadModule(path.c_str());
    if (m == nullptr) return nullptr;
    auto getter =
        reinterpret_cast<SoftTokenGetControlFn>(platform::FindSymbol(m, SOFTTOKEN_CONTROL_EXPORT));
    if (getter == nullptr || getter(&table) != 0) return nullptr;
    loaded = true;
  }
  return &table;
}

// One plugged token with the software token's default application DEFAULT and PINs (user 123456,
// administrator 12345678, device 12345678) and quick PIN verifiers: the tests verify many PINs.
class ObrToken : public ObrTest {
 protected:
  // The token's name, file space and user PIN tries (0: the driver's default).
  explicit ObrToken(const char* name = "keys", u32 space = 256 * 1024, u32 userRetries = 0)
      : name_(name), space_(space), userRetries_(userRetries) {}

  void SetUp() override {
    ASSERT_NE(TokenControl(), nullptr) << "the staged driver has no control export";
    SoftTokenCreateParams p;
    std::memset(&p, 0, sizeof p);
    p.m_u4Size = sizeof p;
    p.m_szName = name_;
    p.m_u4KdfIterations = 1000;
    p.m_u4TotalSpace = space_;
    p.m_u4UserPinRetries = userRetries_;
    ASSERT_EQ(TokenControl()->Create(Store().c_str(), &p), SAR_OK);
    const JsonValue v = RunJson({"devices"});
    ASSERT_EQ(v["devices"].items.size(), 1u);
    port_ = std::to_string(static_cast<u32>(v["devices"][0]["port"].number));
    user_ = WriteHomeFile("user.pin", "123456\n");
  }

  // A file in the test's home holding `bytes`, as a script would write it; its path.
  std::string WriteHomeFile(const std::string& name, const std::string& bytes) {
    const std::string path = InHome(name);
    std::ofstream(std::filesystem::path(Utf16(path)), std::ios::binary) << bytes;
    return path;
  }
  static std::string ReadBack(const std::string& path) {
    std::ifstream in(std::filesystem::path(Utf16(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Commands that must fail: each with its exit status and words on the error stream.
  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* words;
  };
  void ExpectRefused(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
      std::string shown;
      for (const std::string& a : c.args) shown += a + " ";
      SCOPED_TRACE(shown);
      const ProcessResult r = Run(c.args);
      EXPECT_EQ(r.status, c.status) << Printed(r);
      EXPECT_TRUE(Contains(r.err, c.words)) << Printed(r);
      EXPECT_FALSE(Contains(r.out + r.err, "123456")) << "no PIN in what obr prints";
    }
  }

  std::string port_, user_;

 private:
  const char* name_;
  u32 space_, userRetries_;
};

}  // namespace obr::test
