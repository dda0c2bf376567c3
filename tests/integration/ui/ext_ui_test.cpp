// The extension UI library end to end: a copy of the library beside the test extension, the
// configuration naming the extension's digest, and the extension's answers driven by a script.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/module_path.h"
#include "crypto/aux_ops.h"
#include "set_env.h"
#include "support/fresh_library.h"
#include "unit/config/cfg_files.h"

namespace obr::test {
namespace {

using cfgtest::Bytes;

std::u16string TestExtensionPath() {
  return NativePath(std::string(OBR_TEST_BIN_DIR) + "/TestExtUI" + OBR_TEST_LIB_SUFFIX);
}

Bytes Md5(const Bytes& data) {
  ObrAuxHash* h = nullptr;
  EXPECT_EQ(ObrAuxHashInit(&h, 0), 0u);
  EXPECT_EQ(ObrAuxHashUpdate(h, data.data(), static_cast<u32>(data.size())), 0u);
  Bytes digest(16);
  EXPECT_EQ(ObrAuxHashFinal(h, digest.data()), 0u);
  return digest;
}

std::u16string HexText(const Bytes& digest) {
  static const char16_t* kDigits = u"0123456789abcdef";
  std::u16string out;
  for (u8 b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

class ExtensionUi : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshLibraryOptions options;
    options.load = false;
    lib_ = std::make_unique<FreshLibrary>(options);
    wchar16 path[kPathUnits];
    ASSERT_EQ(BuildSiblingPath(Sibling::ExtUiLibrary, lib_->LibraryPath().c_str(), path), 0u);
    extPath_ = path;
    ASSERT_TRUE(ReadFileBytes(TestExtensionPath(), image_));
    scriptPath_ = lib_->Dir().File(u"script.txt");
    logPath_ = lib_->Dir().File(u"calls.txt");
    Script("");
    SetProcessEnv("OBR_TEST_EXTUI_SCRIPT", Utf8(scriptPath_).c_str());
  }
  void TearDown() override {
    lib_.reset();
    SetProcessEnv("OBR_TEST_EXTUI_SCRIPT", "");
  }

  // The extension file (as given) and the configuration naming `digest` (empty: no item), then
  // the library's initialisation, which makes the first decision.
  void Start(const Bytes& file, const std::u16string& digest, u32 pinNameFlag = 2) {
    ASSERT_TRUE(WriteFileBytes(extPath_, file));
    Bytes records = cfgtest::MandatoryRecords();
    const Bytes flag = cfgtest::Records({{0x000B, cfgtest::Le32(pinNameFlag)}});
    records.insert(records.end(), flag.begin(), flag.end());
    if (!digest.empty()) {
      const Bytes item = cfgtest::Records({{0x8006, cfgtest::Wide(digest)}});
      records.insert(records.end(), item.begin(), item.end());
    }
    ASSERT_TRUE(lib_->WriteConfig(cfgtest::FileImage(records)));
    ASSERT_TRUE(lib_->Load());
    u32 count = 0;
    ASSERT_EQ(lib_->Main().ObrEnumDev(nullptr, &count), 0u);
  }
  void StartAccepted(u32 pinNameFlag = 2) { Start(image_, HexText(Md5(image_)), pinNameFlag); }

  void Script(const std::string& lines) {
    ASSERT_TRUE(WriteFileBytes(scriptPath_, Bytes(lines.begin(), lines.end())));
    const std::string log = "log " + Utf8(logPath_) + "\n";
    const Bytes all = [&] {
      Bytes b(lines.begin(), lines.end());
      b.insert(b.end(), log.begin(), log.end());
      return b;
    }();
    ASSERT_TRUE(WriteFileBytes(scriptPath_, all));
  }
  std::string Calls() {
    Bytes b;
    if (!ReadFileBytes(logPath_, b)) return {};
    return std::string(b.begin(), b.end());
  }
  ObrUIFunctionList& Ui() { return lib_->Ui(); }
  u32 GetPin(u32 capacity, std::string* pin) {
    ObrPinCtx ctx{8, 4, 2, 0};
    char buf[128] = {};
    u32 len = capacity;
    const u32 rc = Ui().ObrUIGetPin(&ctx, 0, buf, &len);
    if (rc == 0) *pin = std::string(buf, len);
    return rc;
  }

  std::unique_ptr<FreshLibrary> lib_;
  std::u16string extPath_, scriptPath_, logPath_;
  Bytes image_;
};

TEST_F(ExtensionUi, WithoutTheItemTheBuiltInFormServesAndNoFileIsOpened) {
  Start(image_, u"");
  ObrDevInfoCtx info{};
  EXPECT_EQ(Ui().ObrSetDevInfo(&info), 0u);
  ObrSelToken token{};
  u32 index = 0;
  // Nothing chosen: no dialogs in this build (RC_NO_FREE_PORT), or dialogs that cannot open
  // without a display (the system's reason); never a choice.
  EXPECT_NE(Ui().ObrUISelectDev(&token, &index), 0u);
  EXPECT_EQ(Calls(), "");
}

TEST_F(ExtensionUi, AcceptedItServesEveryForwardedOperation) {
  StartAccepted(3);
  EXPECT_EQ(Calls(), "list 0\nhandshake 0\nflag 3\n");
  ObrSelToken token{};
  token.m_count = 3;
  token.m_u4Value[1] = 0x55;
  token.m_u4SelIndex = 7;
  u32 index = 0;
  EXPECT_EQ(Ui().ObrUISelectDev(&token, &index), 0u);
  EXPECT_EQ(index, 0x55u);
  std::string pin;
  EXPECT_EQ(GetPin(16, &pin), 0u);
  EXPECT_EQ(pin, "123456");
  ObrPinCtx ctx{8, 4, 2, 0};
  char oldPin[16], newPin[16];
  u32 oldLen = sizeof oldPin, newLen = sizeof newPin;
  EXPECT_EQ(Ui().ObrUIGetChangePin(&ctx, 7, oldPin, &oldLen, newPin, &newLen), 0u)
      << "the type is not checked in the extension form";
  EXPECT_EQ(std::string(oldPin, oldLen), "123456");
  EXPECT_EQ(std::string(newPin, newLen), "654321");
  EXPECT_EQ(Ui().ObrUIGetFirstChangePin(&ctx, 1, oldPin, &oldLen, newPin, &newLen),
            RC_BAD_ARGUMENT);
  EXPECT_EQ(Ui().ObrUIProcessPinError(0, 0, 2), 7u) << "the extension's result, unchanged";
  EXPECT_EQ(Ui().ObrShouldChangeDefaultPIN(0, 1), 5u);
  EXPECT_EQ(Ui().ObrUIShowRetryWarning(0, 3), 0u);
  ObrDevInfoCtx info{};
  info.m_u4Flag = 9;
  EXPECT_EQ(Ui().ObrSetDevInfo(&info), 0u);
  EXPECT_EQ(Calls(),
            "list 0\nhandshake 0\nflag 3\nselect 32\ngetpin 8\nchangepin 8\npinerror 2\n"
            "defaultpin 1\nretry 3\ndevinfo 9\n");
}

TEST_F(ExtensionUi, AFileOneByteOffIsRejectedAndCheckedAgainLater) {
  Bytes changed = image_;
  changed[changed.size() / 2] ^= 0x01;
  Start(changed, HexText(Md5(image_)));
  ObrSelToken token{};
  u32 index = 0;
  EXPECT_EQ(Ui().ObrUISelectDev(&token, &index), RC_MODULE_DIGEST_MISMATCH);
  std::string pin;
  EXPECT_EQ(GetPin(16, &pin), RC_DIALOG_CANCELLED) << "the built-in form, without a dialog";
  EXPECT_EQ(Calls(), "");
  ASSERT_TRUE(WriteFileBytes(extPath_, image_));
  EXPECT_EQ(Ui().ObrUISelectDev(&token, &index), 0u);
  EXPECT_EQ(Calls(), "list 0\nhandshake 0\nselect 32\n");
}

TEST_F(ExtensionUi, ADigestStartingWithZeroIsComparedOverAllSixteenBytes) {
  // Trailing bytes do not change how the module loads; find some that give a digest whose
  // first byte is 0x00.
  Bytes file = image_;
  file.resize(image_.size() + 4);
  Bytes digest;
  for (u32 n = 0;; ++n) {
    std::memcpy(file.data() + image_.size(), &n, 4);
    digest = Md5(file);
    if (digest[0] == 0) break;
  }
  Bytes wrongTail = digest;
  wrongTail[15] ^= 0xFF;
  Start(file, HexText(wrongTail));
  ObrSelToken token{};
  u32 index = 0;
  EXPECT_EQ(Ui().ObrUISelectDev(&token, &index), RC_MODULE_DIGEST_MISMATCH);
  lib_->Unload();
  FreshLibraryOptions options;
  options.load = false;
  lib_ = std::make_unique<FreshLibrary>(options);
  wchar16 path[kPathUnits];
  ASSERT_EQ(BuildSiblingPath(Sibling::ExtUiLibrary, lib_->LibraryPath().c_str(), path), 0u);
  extPath_ = path;
  Start(file, HexText(digest));
  EXPECT_EQ(Ui().ObrUISelectDev(&token, &index), 0u);
}

TEST_F(ExtensionUi, AFailingExportOrHandshakeLeavesTheDecisionOpen) {
  Script("list 5\n");
  StartAccepted();
  ObrSelToken token{};
  u32 index = 0;
  EXPECT_EQ(Ui().ObrUISelectDev(&token, &index), 5u);
  Script("handshake 9\n");
  EXPECT_EQ(Ui().ObrUISelectDev(&token, &index), 9u);
  Script("");
  EXPECT_EQ(Ui().ObrUISelectDev(&token, &index), 0u);
  EXPECT_EQ(Calls(), "list 0\nlist 0\nlist 0\nhandshake 0\nlist 0\nhandshake 0\nselect 32\n");
}

TEST_F(ExtensionUi, TheCallersCapacityMustHoldThePinAndItsNul) {
  StartAccepted();
  Script("pin abcdef\n");
  std::string pin;
  EXPECT_EQ(GetPin(6, &pin), RC_BAD_DATA_LENGTH);
  EXPECT_EQ(GetPin(7, &pin), 0u);
  EXPECT_EQ(pin, "abcdef");
  // The longest PIN whose ciphertext fits: 95 characters in 96 bytes.
  const std::string longest(95, 'k');
  Script("pin " + longest + "\n");
  EXPECT_EQ(GetPin(100, &pin), 0u);
  EXPECT_EQ(pin, longest);
}

TEST_F(ExtensionUi, AReportedCiphertextLengthOutsideTheBufferIsRefused) {
  StartAccepted();
  std::string pin;
  for (const char* len : {"104", "97", "12", "4294967295"}) {
    Script(std::string("cipherlen ") + len + "\n");
    EXPECT_EQ(GetPin(100, &pin), RC_BAD_DATA_LENGTH) << len;
  }
}

TEST_F(ExtensionUi, ANullDefaultPinSlotFallsBackToTheBuiltInNotice) {
  Script("noslot13 1\n");
  StartAccepted();
  EXPECT_EQ(Ui().ObrShouldChangeDefaultPIN(0, 1), 0u) << "no dialog here: the box is not shown";
  EXPECT_EQ(Calls().find("defaultpin"), std::string::npos);
}

}  // namespace
}  // namespace obr::test
