// The catalogue by language and PIN-name flag, the lookup-time fill of each kind, the empty
// numbers, the formatting the callers apply, and the system-language rule.
#include <gtest/gtest.h>

#include <string>

#include "uimodel/ui_text.h"

namespace obr::uimodel {
namespace {

struct TextCase {
  u32 number, lang, flag;
  const char16_t* expected;
};

class CatalogueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CatalogueText, ReadsAsTabled) {
  const TextCase& c = GetParam();
  EXPECT_EQ(UiText(c.number, c.lang, c.flag), std::u16string(c.expected))
      << "text " << c.number << " language " << c.lang << " flag " << c.flag;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CatalogueText,
    ::testing::Values(
        // returned as stored, placeholders kept for the caller
        TextCase{15, 1, 1, u"确  定"}, TextCase{16, 3, 1, u"取  消"},
        TextCase{4, 2, 1, u"%s must be at least %d chars!"},
        TextCase{8, 1, 2, u"请输入用户%s(%d-%d个字符)"},
        // PinWord
        TextCase{13, 3, 2, u"新密碼:"}, TextCase{10, 1, 3, u"口令:"},
        TextCase{10, 1, 0, u"PIN码:"}, TextCase{12, 3, 7, u"舊PIN碼:"},
        TextCase{6, 2, 3, u"New PINs inconsistent!"}, TextCase{6, 0, 1, u"New PINs inconsistent!"},
        TextCase{6, 5, 2, u"New PINs inconsistent!"},
        TextCase{6, 0xFFFFFFFF, 1, u"New PINs inconsistent!"},
        // DevWord
        TextCase{20, 2, 1, u"Select USBKey"}, TextCase{21, 3, 1, u"請選擇USBKey:"},
        // DevWord, PinWord
        TextCase{7, 1, 3, u"USBKey用户口令"}, TextCase{37, 2, 2, u"Change USBKey manager PIN"},
        // PinWord twice
        TextCase{26, 1, 2, u"新密码应不同于旧密码，请重新输入!"},
        // DevWord, PinWord, PinWord
        TextCase{32, 1, 1, u"这是您初次使用USBKey，由于现在使用的是默认PIN码，不够安全，请修改。PIN码"},
        TextCase{32, 2, 1,
                 u"This is the first time you use this USBKey, it has a default PIN which is not "
                 u"safe enough, please modify it. The PIN "},
        // PinWord and a literal "%d"; the English text has no PIN word
        TextCase{41, 1, 1, u"您的PIN码还剩下%d 次尝试机会，请谨慎操作!"},
        TextCase{41, 3, 3, u"您的口令還剩下%d 次嘗試機會，請謹慎操作!"},
        TextCase{41, 2, 1, u"You only have %d times to retry, Please operate carefully!"},
        // the PIN word alone
        TextCase{39, 1, 2, u"密码"}, TextCase{39, 3, 1, u"PIN碼"}, TextCase{39, 2, 3, u"PIN"},
        TextCase{51, 2, 1,
                 u"Your PIN is incorrect.Please note that you only have one last chance to retry, "
                 u"and if this error persists,the USBKey will be locked! \r\n\r\nDo you want to "
                 u"retry?"}));

TEST(CatalogueGaps, NumbersWithoutEntryAreEmptyInEveryLanguage) {
  const u32 gaps[] = {0, 3, 18, 19, 22, 23, 24, 25, 27, 28, 29, 42, 43, 44, 45,
                      46, 47, 49, 50, 52, 100, 0xFFFFFFFF};
  for (u32 lang : {1u, 2u, 3u}) {
    for (u32 n : gaps) EXPECT_TRUE(UiText(n, lang, 1).empty()) << n << " in " << lang;
  }
}

TEST(CatalogueGaps, NoTextIsLongerThanTheCallersBuffers) {
  for (u32 lang : {1u, 2u, 3u}) {
    for (u32 flag : {1u, 2u, 3u}) {
      for (u32 n = 0; n < 60; ++n) EXPECT_LE(UiText(n, lang, flag).size(), kMaxUiTextUnits) << n;
    }
  }
}

TEST(FormatUiText, FillsTextsAndNumbersInOrder) {
  EXPECT_EQ(FormatUiText(UiText(4, 1, 1), {UiText(39, 1, 1), 6u}), u"PIN码长度不应少于6位字符!");
  EXPECT_EQ(FormatUiText(UiText(38, 1, 1), {UiText(34, 1, 1), 3u}), u"USBKey存储区3用户密码");
  EXPECT_EQ(FormatUiText(UiText(41, 1, 1), {2u}), u"您的PIN码还剩下2 次尝试机会，请谨慎操作!");
  // Placeholders beyond the arguments stay; "%%" is one percent sign.
  EXPECT_EQ(FormatUiText(u"%s-%d 100%%", {u"a"}), u"a-%d 100%");
}

struct LangCase {
  u16 langId;
  u32 expected;
};
class SystemLanguage : public ::testing::TestWithParam<LangCase> {};

TEST_P(SystemLanguage, ChineseSublanguagesPickTheScript) {
  EXPECT_EQ(UiLanguageForLangId(GetParam().langId), GetParam().expected)
      << std::hex << GetParam().langId;
}

INSTANTIATE_TEST_SUITE_P(Sublanguages, SystemLanguage,
                         ::testing::Values(LangCase{0x0404, 3},   // Taiwan
                                           LangCase{0x0804, 1},   // PRC
                                           LangCase{0x0C04, 3},   // Hong Kong
                                           LangCase{0x1004, 3},   // Singapore
                                           LangCase{0x1404, 3},   // Macau
                                           LangCase{0x1804, 2},   // another sublanguage
                                           LangCase{0x0004, 2},   // neutral Chinese
                                           LangCase{0x0411, 2},   // Japanese
                                           LangCase{0x0409, 2})); // English

}  // namespace
}  // namespace obr::uimodel
