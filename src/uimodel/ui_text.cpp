#include "uimodel/ui_text.h"

#include <string>

#include "platform/platform.h"

namespace obr::uimodel {
namespace {

// What a template is formatted with when it is looked up; kAsStored leaves it to the caller.
enum class Fill { kAsStored, kPin, kDev, kDevPin, kPinPin, kDevPinPin, kPinLiteralD };

struct Entry {
  u32 number;
  Fill fill;
  const wchar16* simplified;
  const wchar16* traditional;
  const wchar16* english;
};

// Text 39 is the PIN word itself and is built, not stored (its row only keeps the number).
constexpr u32 kPinWordText = 39;

constexpr Entry kCatalogue[] = {
    {1, Fill::kAsStored, u"用户提示", u"用戶提示", u"The prompt for the user"},
    {2, Fill::kPin, u"您的%s已锁死!", u"您的%s已鎖死!", u"Your %s has been locked!"},
    {4, Fill::kAsStored, u"%s长度不应少于%d位字符!", u"%s長度不應少於%d位字符!", u"%s must be at least %d chars!"},
    {5, Fill::kAsStored, u"您的%s输入有误，还有 %d 次机会，请核对后重新输入!", u"您的%s輸入有誤，還有 %d 次機會，請核對後重新輸入!", u"Your %s is incorrect, you have %d times to retry!"},
    {6, Fill::kPin, u"新%s两次输入不一致!", u"新%s兩次輸入不一致!", u"New %ss inconsistent!"},
    {7, Fill::kDevPin, u"%s用户%s", u"%s用戶%s", u"%s user %s"},
    {8, Fill::kAsStored, u"请输入用户%s(%d-%d个字符)", u"請輸入用戶%s(%d-%d個字符)", u"Please input user %s(%d-%d chars)"},
    {9, Fill::kDevPin, u"获取%s用户%s", u"獲取%s用戶%s", u"Get %s user %s"},
    {10, Fill::kPin, u"%s:", u"%s:", u"%s:"},
    {11, Fill::kDevPin, u"修改%s用户%s", u"修改%s用戶%s", u"Change %s user %s"},
    {12, Fill::kPin, u"旧%s:", u"舊%s:", u"Old %s:"},
    {13, Fill::kPin, u"新%s:", u"新%s:", u"New %s:"},
    {14, Fill::kPin, u"%s确认:", u"%s確認:", u"%s again:"},
    {15, Fill::kAsStored, u"确  定", u"確  定", u"OK"},
    {16, Fill::kAsStored, u"取  消", u"取  消", u"Cancel"},
    {17, Fill::kDev, u"请确认您已经插入而且只插入了一个%s", u"請確認您已經插入而且只插入了一個%s", u"Please plug in one and only one %s"},
    {20, Fill::kDev, u"选择%s", u"選擇%s", u"Select %s"},
    {21, Fill::kDev, u"请选择%s:", u"請選擇%s:", u"Please select %s:"},
    {26, Fill::kPinPin, u"新%s应不同于旧%s，请重新输入!", u"新%s應不同於舊%s，請重新輸入!", u"New %s can not be the same as old %s, please input again!"},
    {30, Fill::kPin, u"您的%s已锁死!", u"您的%s已鎖死!", u"Your %s has been locked!"},
    {31, Fill::kAsStored, u"您的%s输入有误，还有 %d 次机会，请核对后重新输入!", u"您的%s輸入有誤，還有 %d 次機會，請核對後重新輸入!", u"Your %s is incorrect, you have %d times to retry!"},
    {32, Fill::kDevPinPin, u"这是您初次使用%s，由于现在使用的是默认%s，不够安全，请修改。%s", u"這是您初次使用%s，由于現在使用的是默認%s，不夠安全，請修改。%s", u"This is the first time you use this %s, it has a default %s which is not safe enough, please modify it. The %s "},
    {33, Fill::kAsStored, u"必需为%d-%d字符，由数字和(或)英文字母组成，区分大小写。", u"必需為%d-%d字符，由數字和(或)英文字母組成，區分大小寫。", u"must be of %d-%d characters, and consists of numbers and(or) letters, case sensitive."},
    {34, Fill::kAsStored, u"USBKey", u"USBKey", u"USBKey"},
    {35, Fill::kDevPin, u"%s管理员%s", u"%s管理員%s", u"%s manager %s"},
    {36, Fill::kAsStored, u"请输入管理员%s(%d-%d个字符)", u"請輸入管理員%s(%d-%d個字符)", u"Please input manager %s(%d-%d chars)"},
    {37, Fill::kDevPin, u"修改%s管理员%s", u"修改%s管理員%s", u"Change %s manager %s"},
    {38, Fill::kAsStored, u"%s存储区%d用户密码", u"%s存儲區%d用戶密碼", u"%s Storage %d user password"},
    {40, Fill::kAsStored, u"USBKey 正在生成数字证书……", u"USBKey 正在生成數字證書……", u"USBKey Generating Certificate......"},
    {41, Fill::kPinLiteralD, u"您的%s还剩下%s 次尝试机会，请谨慎操作!", u"您的%s還剩下%s 次嘗試機會，請謹慎操作!", u"You only have %d times to retry, Please operate carefully!"},
    {48, Fill::kPin, u"您尚未修改初始%s，操作无法继续!", u"您尚未修改初始%s，操作無法繼續!", u"It can't be continue unless You change the default %s!"},
    {51, Fill::kPin, u"您输入的%s有误。请注意，您只有最后1次尝试机会，如果再次错误，USBKey将被锁住！\r\n\r\n是否重试？", u"您輸入的%s有誤。請注意，您只有最后1次嘗試機會，如果再次錯誤，USBKey將被鎖住！\r\n\r\n是否重試？", u"Your %s is incorrect.Please note that you only have one last chance to retry, and if this error persists,the USBKey will be locked! \r\n\r\nDo you want to retry?"},
    {39, Fill::kAsStored, u"", u"", u"PIN"},
};

const Entry* Find(u32 number) {
  for (const Entry& e : kCatalogue) {
    if (e.number == number) return &e;
  }
  return nullptr;
}

}  // namespace

const wchar16* PinWord(u32 lang, u32 pinNameFlag) {
  if (lang == kLangSimplified) {
    return pinNameFlag == 2 ? u"密码" : pinNameFlag == 3 ? u"口令" : u"PIN码";
  }
  if (lang == kLangTraditional) {
    return pinNameFlag == 2 ? u"密碼" : pinNameFlag == 3 ? u"口令" : u"PIN碼";
  }
  return u"PIN";
}

const wchar16* DevWord() { return u"USBKey"; }

std::u16string UiText(u32 number, u32 lang, u32 pinNameFlag) {
  const Entry* e = Find(number);
  if (e == nullptr) return {};
  if (number == kPinWordText) return PinWord(lang, pinNameFlag);
  const wchar16* stored = lang == kLangSimplified    ? e->simplified
                          : lang == kLangTraditional ? e->traditional
                                                     : e->english;
  const wchar16* pin = PinWord(lang, pinNameFlag);
  const wchar16* dev = DevWord();
  // The lookup-time fill replaces only "%s": the "%d" of a template is the caller's, and a fill
  // argument "%d" is inserted as text for the caller to fill later.
  auto fillText = [&](std::initializer_list<const wchar16*> args) {
    std::u16string out;
    const std::u16string t = stored;
    auto next = args.begin();
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == u'%' && i + 1 < t.size() && t[i + 1] == u's' && next != args.end()) {
        out += *next++;
        ++i;
      } else {
        out += t[i];
      }
    }
    return out;
  };
  switch (e->fill) {
    case Fill::kAsStored: return stored;
    case Fill::kPin: return fillText({pin});
    case Fill::kDev: return fillText({dev});
    case Fill::kDevPin: return fillText({dev, pin});
    case Fill::kPinPin: return fillText({pin, pin});
    case Fill::kDevPinPin: return fillText({dev, pin, pin});
    case Fill::kPinLiteralD: return fillText({pin, u"%d"});
  }
  return stored;
}

std::u16string FormatUiText(const std::u16string& tmpl, std::initializer_list<TextArg> args) {
  std::u16string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    const wchar16 c = tmpl[i];
    if (c != u'%' || i + 1 >= tmpl.size()) {
      out += c;
      continue;
    }
    const wchar16 kind = tmpl[i + 1];
    if (kind == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    if ((kind != u's' && kind != u'd') || next == args.end()) {
      out += c;
      continue;
    }
    const TextArg& a = *next++;
    if (a.isNumber) {
      const std::string digits = std::to_string(a.number);
      out.append(digits.begin(), digits.end());
    } else {
      out += a.text;
    }
    ++i;
  }
  return out;
}

u32 UiLanguageForLangId(u16 langId) {
  constexpr u16 kPrimaryChinese = 4;
  if ((langId & 0x3FF) != kPrimaryChinese) return kLangEnglish;
  switch (langId >> 10) {
    case 1: return kLangTraditional;  // Taiwan
    case 2: return kLangSimplified;   // PRC
    case 3:                           // Hong Kong
    case 4:                           // Singapore
    case 5: return kLangTraditional;  // Macau
    default: return kLangEnglish;
  }
}

u32 SelectSystemLanguage() { return UiLanguageForLangId(platform::SystemDefaultLangId()); }

}  // namespace obr::uimodel
