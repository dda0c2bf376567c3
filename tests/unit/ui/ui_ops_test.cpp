// The built-in form of the UI operations against a fake front end: the table, the PIN types,
// the validation loop, the capacity checks, the selection, the messages and the answers without
// any front end. The extension's configured digest is empty here, so the built-in form serves.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "obrion/obr_ui.h"
#include "ui/ui_front_end.h"
#include "ui/ui_ops.h"
#include "ui/ui_params.h"
#include "ui/ui_text.h"
#include "uimodel/ui_text.h"

namespace obr {
namespace {

// Plays scripted dialog runs: each run confirms (or cancels) with the given field contents.
class FakeFrontEnd final : public UiFrontEnd {
 public:
  struct Run {
    bool confirm;
    std::string fields[3];
  };
  u32 RunPinDialog(uimodel::PinEntryRecord& record, OBR_HWND owner) override {
    dialogs.push_back(record.m_u4DialogId);
    types.push_back(record.m_u4PinType);
    owners.push_back(owner);
    if (runs.empty()) return RC_DIALOG_CANCELLED;
    const Run run = runs.front();
    runs.pop_front();
    for (u32 f = 0; f < 3; ++f) {
      for (char c : record.m_szPin[f]) EXPECT_EQ(c, 0) << "every run starts empty";
      std::strncpy(record.m_szPin[f], run.fields[f].c_str(), uimodel::kPinFieldChars);
    }
    record.m_bConfirmed = run.confirm ? 1 : 0;
    record.m_bClosed = 1;
    return 0;
  }
  bool SelectDevice(ObrSelToken& token, const uimodel::DialogTexts& texts) override {
    selectTitle = texts.title;
    EXPECT_EQ(token.m_u4SelIndex, OBR_UI_SEL_NONE);
    if (choice < 0) return false;
    token.m_u4SelIndex = static_cast<u32>(choice);
    return true;
  }
  u32 MessageBox(OBR_HWND, const std::u16string& text, const std::u16string& caption,
                 MessageStyle style) override {
    messages.push_back(text);
    captions.push_back(caption);
    styles.push_back(style);
    return answer;
  }
  u32 ShowInfo(const std::u16string& text, OBR_HWND) override {
    info = text;
    return 0;
  }
  void CloseInfo() override { ++closes; }

  std::deque<Run> runs;
  std::vector<u32> dialogs, types;
  std::vector<OBR_HWND> owners;
  std::vector<std::u16string> messages, captions;
  std::vector<MessageStyle> styles;
  std::u16string selectTitle, info;
  int choice = -1;
  u32 answer = kAnswerOk;
  int closes = 0;
};

class BuiltInUi : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiFrontEnd(&fe_);
    UiParams() = UIParams{};
    ASSERT_EQ(ObrSetPinNameFlag(1), 0u);
  }
  void TearDown() override { SetUiFrontEnd(nullptr); }

  FakeFrontEnd fe_;
  ObrPinCtx ctx_{8, 6, 1, 0x1234};
};

TEST(UiTable, FillsTenOperationsLeavesSlotElevenAndAnswersOne) {
  ObrUIFunctionList table;
  std::memset(&table, 0xAB, sizeof table);
  ASSERT_EQ(ObrGetUIFunctionList(&table), 1u);
  EXPECT_EQ(table.u4Version, 256u);
  void* const* slots = reinterpret_cast<void* const*>(&table);
  for (int i = 1; i <= 10; ++i) EXPECT_NE(slots[i], nullptr) << i;
  EXPECT_EQ(table.pReserved11, nullptr);
  EXPECT_EQ(ObrGetUIFunctionList(nullptr), RC_BAD_ARGUMENT);
}

TEST(SetPinNameFlag, OutOfRangeStoresOne) {
  const u32 cases[][2] = {{0, 1}, {3, 3}, {4, 1}, {2, 2}, {0xFFFFFFFF, 1}, {1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ObrSetPinNameFlag(c[0]), 0u);
    EXPECT_EQ(UiParams().m_u4PinNameFlag, c[1]) << c[0];
  }
}

TEST_F(BuiltInUi, GetPinRepeatsTheDialogUntilTheEntryPasses) {
  fe_.runs = {{true, {"12345"}}, {true, {"123456"}}};
  char pin[16];
  u32 len = sizeof pin;
  ASSERT_EQ(ObrUIGetPin(&ctx_, 0, pin, &len), 0u);
  EXPECT_STREQ(pin, "123456");
  EXPECT_EQ(len, 6u);
  EXPECT_EQ(fe_.dialogs, (std::vector<u32>{101, 101}));
  EXPECT_EQ(fe_.owners[0], 0x1234u);
  ASSERT_EQ(fe_.messages.size(), 1u);
  EXPECT_EQ(fe_.messages[0], u"PIN码长度不应少于6位字符!");
  EXPECT_EQ(fe_.captions[0], u"用户提示");
  EXPECT_EQ(fe_.styles[0], MessageStyle::kOkWarning);
  EXPECT_EQ(UiParams().m_u4MaxPinLen, 8u);
  EXPECT_EQ(UiParams().m_u4LangId, 1u);
}

TEST_F(BuiltInUi, GetPinChecksTypeCapacityAndCancel) {
  char pin[16];
  u32 len = sizeof pin;
  EXPECT_EQ(ObrUIGetPin(&ctx_, 2, pin, &len), RC_BAD_ARGUMENT);
  EXPECT_EQ(ObrUIGetPin(&ctx_, 0x80010010, pin, &len), RC_BAD_ARGUMENT);
  EXPECT_TRUE(fe_.dialogs.empty()) << "no dialog for a bad type";
  fe_.runs = {{true, {"abcdefgh"}}};
  len = 8;
  EXPECT_EQ(ObrUIGetPin(&ctx_, 0x8001000F, pin, &len), RC_BAD_DATA_LENGTH);
  EXPECT_EQ(fe_.types.back(), 0x8001000Fu);
  fe_.runs = {{false, {"abcdefgh"}}};
  len = sizeof pin;
  EXPECT_EQ(ObrUIGetPin(&ctx_, 1, pin, &len), RC_DIALOG_CANCELLED);
}

TEST_F(BuiltInUi, ChangePinChecksBothFieldsAndReturnsBoth) {
  fe_.runs = {{true, {"111111", "222222", "222223"}},
              {true, {"111111", "111111", "111111"}},
              {true, {"111111", "222222", "222222"}}};
  char oldPin[16], newPin[16];
  u32 oldLen = sizeof oldPin, newLen = sizeof newPin;
  ASSERT_EQ(ObrUIGetChangePin(&ctx_, 0, oldPin, &oldLen, newPin, &newLen), 0u);
  EXPECT_STREQ(oldPin, "111111");
  EXPECT_STREQ(newPin, "222222");
  EXPECT_EQ(newLen, 6u);
  EXPECT_EQ(fe_.dialogs, (std::vector<u32>{145, 145, 145}));
  ASSERT_EQ(fe_.messages.size(), 2u);
  EXPECT_EQ(fe_.messages[0], u"新PIN码两次输入不一致!");
  EXPECT_EQ(fe_.messages[1], u"新PIN码应不同于旧PIN码，请重新输入!");
  EXPECT_EQ(ObrUIGetChangePin(&ctx_, 2, oldPin, &oldLen, newPin, &newLen), RC_BAD_ARGUMENT);
  // Both capacities are checked before either PIN is written.
  fe_.runs = {{true, {"111111", "2222222", "2222222"}}};
  std::memset(oldPin, 'x', sizeof oldPin);
  oldLen = sizeof oldPin;
  newLen = 7;
  EXPECT_EQ(ObrUIGetChangePin(&ctx_, 1, oldPin, &oldLen, newPin, &newLen), RC_BAD_DATA_LENGTH);
  EXPECT_EQ(oldPin[0], 'x');
}

TEST_F(BuiltInUi, FirstChangeTakesOnlyTheUserPin) {
  char oldPin[16], newPin[16];
  u32 oldLen = sizeof oldPin, newLen = sizeof newPin;
  EXPECT_EQ(ObrUIGetFirstChangePin(&ctx_, 1, oldPin, &oldLen, newPin, &newLen), RC_BAD_ARGUMENT);
  EXPECT_TRUE(fe_.dialogs.empty());
  fe_.runs = {{true, {"111111", "222222", "222222"}}};
  EXPECT_EQ(ObrUIGetFirstChangePin(&ctx_, 0, oldPin, &oldLen, newPin, &newLen), 0u);
  EXPECT_EQ(fe_.dialogs, std::vector<u32>{1266});
}

TEST_F(BuiltInUi, SelectDevReturnsTheChosenEntrysValue) {
  ObrSelToken token{};
  token.m_count = 3;
  token.m_u4Value[2] = 0xBEEF;
  token.m_u4LangId = 2;
  u32 value = 0;
  fe_.choice = 2;
  EXPECT_EQ(ObrUISelectDev(&token, &value), 0u);
  EXPECT_EQ(value, 0xBEEFu);
  EXPECT_EQ(fe_.selectTitle, u"Select USBKey");
  fe_.choice = 32;  // OK on an empty list
  EXPECT_EQ(ObrUISelectDev(&token, &value), RC_NO_FREE_PORT);
  fe_.choice = -1;  // cancelled
  EXPECT_EQ(ObrUISelectDev(&token, &value), RC_NO_FREE_PORT);
}

TEST_F(BuiltInUi, ProcessPinErrorUsesTheSystemLanguageAndTheAnswer) {
  fe_.answer = kAnswerRetry;
  EXPECT_EQ(ObrUIProcessPinError(0, 0, 3), 1u);
  fe_.answer = kAnswerCancel;
  EXPECT_EQ(ObrUIProcessPinError(0, 1, 3), 0u);
  fe_.answer = kAnswerOk;
  EXPECT_EQ(ObrUIProcessPinError(0, 0, 0), 0u);
  ASSERT_EQ(fe_.messages.size(), 3u);
  const u32 lang = uimodel::SelectSystemLanguage();
  EXPECT_EQ(UiParams().m_u4LangId, lang);
  EXPECT_EQ(fe_.messages[0],
            uimodel::FormatUiText(uimodel::UiText(5, lang, 1), {uimodel::UiText(39, lang, 1), 3u}));
  EXPECT_EQ(fe_.styles[0], MessageStyle::kRetryCancelError);
  EXPECT_EQ(fe_.messages[2], uimodel::UiText(2, lang, 1));
  EXPECT_EQ(fe_.styles[2], MessageStyle::kOkError);
}

TEST_F(BuiltInUi, NoticesAndTheProgressNote) {
  UiParams().m_u4LangId = 0;
  EXPECT_EQ(ObrUIShowInfo(2, 3, 0), RC_BAD_ARGUMENT);
  EXPECT_EQ(UiParams().m_u4LangId, 3u) << "the language is taken before the mode is checked";
  EXPECT_EQ(ObrUIShowInfo(1, 1, 0), 0u);
  EXPECT_EQ(UiParams().m_u4LangId, 3u) << "set only while still 0";
  EXPECT_EQ(fe_.info, u"USBKey 正在生成數字證書……");
  EXPECT_EQ(ObrUICloseInfo(0), RC_BAD_ARGUMENT);
  EXPECT_EQ(ObrUICloseInfo(1), 0u);
  EXPECT_EQ(fe_.closes, 1);
  EXPECT_EQ(ObrUIShowRetryWarning(0, 2), 0u);
  EXPECT_EQ(fe_.messages.back(), u"您的PIN碼還剩下2 次嘗試機會，請謹慎操作!");
  EXPECT_EQ(fe_.styles.back(), MessageStyle::kOkErrorTopmost);
  EXPECT_EQ(ObrShouldChangeDefaultPIN(0, 2), kAnswerOk);
  EXPECT_EQ(fe_.messages.back(), u"It can't be continue unless You change the default PIN!");
  ObrDevInfoCtx info{};
  EXPECT_EQ(ObrSetDevInfo(&info), 0u);
}

TEST(WithoutFrontEnd, EveryOperationAnswersAsWithoutADialog) {
  SetUiFrontEnd(nullptr);
  ObrPinCtx ctx{8, 4, 2, 0};
  char pin[16], other[16];
  u32 len = sizeof pin, otherLen = sizeof other;
  EXPECT_EQ(ObrUIGetPin(&ctx, 0, pin, &len), RC_DIALOG_CANCELLED);
  EXPECT_EQ(ObrUIGetChangePin(&ctx, 0, pin, &len, other, &otherLen), RC_DIALOG_CANCELLED);
  ObrSelToken token{};
  u32 value = 0;
  EXPECT_EQ(ObrUISelectDev(&token, &value), RC_NO_FREE_PORT);
  EXPECT_EQ(ObrUIProcessPinError(0, 0, 3), 0u);
  EXPECT_EQ(ObrShouldChangeDefaultPIN(0, 1), 0u);
  EXPECT_EQ(ObrUIShowRetryWarning(0, 1), 0u);
  EXPECT_EQ(ObrUIShowInfo(1, 1, 0), RC_NOT_SUPPORTED);
  EXPECT_EQ(ObrUICloseInfo(1), 0u);
}

TEST(GetUIText, CopiesOrMeasuresInTheCurrentLanguage) {
  UiParams().m_u4LangId = 1;
  UiParams().m_u4PinNameFlag = 3;
  wchar16 buf[uimodel::kMaxUiTextUnits + 1];
  u32 len = 0;
  GetUIText(7, buf, &len);
  EXPECT_EQ(std::u16string(buf), u"USBKey用户口令");
  EXPECT_EQ(len, 10u);
  len = 99;
  GetUIText(13, nullptr, &len);
  EXPECT_EQ(len, 4u);
  GetUIText(3, buf, &len);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(buf[0], 0);
}

}  // namespace
}  // namespace obr
