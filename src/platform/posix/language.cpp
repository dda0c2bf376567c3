// The system default language on Linux, as a Windows language identifier so that the same
// selection rule applies on both platforms. The locale is read from the environment with the
// POSIX precedence for messages: LC_ALL, then LC_MESSAGES, then LANG (the first that is set and
// not empty). "ll_CC.codeset@modifier" is reduced to language and territory and mapped to the
// identifier Windows uses for that pair; a known language with an unknown or missing territory
// gets its default sub-language; "C", "POSIX", unset or unknown languages give English (United
// States), 0x0409.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

namespace obr::platform {
namespace {

struct Territory {
  const char* code;
  u16 langId;
};
struct Language {
  const char* code;
  u16 defaultId;
  const Territory* territories;  // ends with a null code
};

// Chinese: the territories of Traditional script (Taiwan, Hong Kong, Macau) keep their own
// identifiers; Simplified is the default, as in the PRC and Singapore.
constexpr Territory kZh[] = {{"CN", 0x0804}, {"SG", 0x1004}, {"TW", 0x0404},
                             {"HK", 0x0C04}, {"MO", 0x1404}, {nullptr, 0}};
constexpr Territory kEn[] = {{"US", 0x0409}, {"GB", 0x0809}, {"AU", 0x0C09}, {"CA", 0x1009},
                             {"NZ", 0x1409}, {"IE", 0x1809}, {"ZA", 0x1C09}, {"IN", 0x4009},
                             {"SG", 0x4809}, {nullptr, 0}};
constexpr Territory kFr[] = {{"FR", 0x040C}, {"BE", 0x080C}, {"CA", 0x0C0C},
                             {"CH", 0x100C}, {nullptr, 0}};
constexpr Territory kDe[] = {{"DE", 0x0407}, {"CH", 0x0807}, {"AT", 0x0C07}, {nullptr, 0}};
constexpr Territory kPt[] = {{"BR", 0x0416}, {"PT", 0x0816}, {nullptr, 0}};
constexpr Territory kEs[] = {{"ES", 0x0C0A}, {"MX", 0x080A}, {nullptr, 0}};
constexpr Territory kNone[] = {{nullptr, 0}};

constexpr Language kLanguages[] = {
    {"zh", 0x0804, kZh}, {"en", 0x0409, kEn},   {"fr", 0x040C, kFr},   {"de", 0x0407, kDe},
    {"pt", 0x0416, kPt}, {"es", 0x0C0A, kEs},   {"ja", 0x0411, kNone}, {"ko", 0x0412, kNone},
    {"ru", 0x0419, kNone}, {"it", 0x0410, kNone}, {"nl", 0x0413, kNone}, {"pl", 0x0415, kNone},
    {"sv", 0x041D, kNone}, {"tr", 0x041F, kNone}, {"ar", 0x0401, kNone}, {"vi", 0x042A, kNone},
    {"th", 0x041E, kNone}, {"uk", 0x0422, kNone}, {"cs", 0x0405, kNone}, {"el", 0x0408, kNone},
};
constexpr u16 kFallback = 0x0409;

const char* LocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != 0) return value;
  }
  return nullptr;
}

}  // namespace

u16 SystemDefaultLangId() {
  const char* locale = LocaleFromEnvironment();
  if (locale == nullptr) return kFallback;
  // Language: letters up to '_', '.', '@' or the end; territory: after '_' up to '.' or '@'.
  const std::size_t langLen = std::strcspn(locale, "_.@");
  const char* territory = nullptr;
  std::size_t territoryLen = 0;
  if (locale[langLen] == '_') {
    territory = locale + langLen + 1;
    territoryLen = std::strcspn(territory, ".@");
  }
  for (const Language& lang : kLanguages) {
    if (std::strlen(lang.code) != langLen || std::strncmp(lang.code, locale, langLen) != 0) continue;
    for (const Territory* t = lang.territories; territory != nullptr && t->code != nullptr; ++t) {
      if (std::strlen(t->code) == territoryLen && std::strncmp(t->code, territory, territoryLen) == 0) {
        return t->langId;
      }
    }
    return lang.defaultId;
  }
  return kFallback;
}

}  // namespace obr::platform
