// The message catalogue of the built-in UI: every title, label, button caption and message, by
// number, in Simplified Chinese, Traditional Chinese and English. Platform-free: the caller
// passes the language and PIN-name flag (the UI keeps them in its process-wide parameters).
#pragma once
#include <initializer_list>
#include <string>

#include "base/types.h"

namespace obr::uimodel {

// UI languages. Any value but these two shows English; 0 means "not chosen yet".
inline constexpr u32 kLangSimplified = 1;
inline constexpr u32 kLangEnglish = 2;
inline constexpr u32 kLangTraditional = 3;

// Every catalogue text fits in this many UTF-16 units (without the NUL); callers size their
// buffers from it.
inline constexpr std::size_t kMaxUiTextUnits = 200;

// The word that stands for "PIN" for a language and PIN-name flag (flag 2 password, 3 pass
// phrase, anything else PIN code; English always "PIN").
const wchar16* PinWord(u32 lang, u32 pinNameFlag);
// The device word, the same in every language.
const wchar16* DevWord();

// Text `number` in `lang`, with the lookup-time fill applied; the empty text for numbers without
// an entry. Placeholders meant for the caller ("%d", and "%s" of texts returned as stored) stay.
std::u16string UiText(u32 number, u32 lang, u32 pinNameFlag);

// One argument of FormatUiText: a text for "%s" or a number for "%d".
struct TextArg {
  TextArg(const wchar16* s) : text(s) {}             // NOLINT: implicit, reads as the call
  TextArg(const std::u16string& s) : text(s.c_str()) {}  // NOLINT
  TextArg(u32 n) : number(n), isNumber(true) {}      // NOLINT
  const wchar16* text = u"";
  u32 number = 0;
  bool isNumber = false;
};

// Replaces the template's "%s" and "%d" in order by the arguments ("%d" as an unsigned decimal;
// a placeholder of the other kind than its argument takes the argument as it is). Placeholders
// beyond the arguments stay as they are; "%%" gives "%".
std::u16string FormatUiText(const std::u16string& tmpl, std::initializer_list<TextArg> args);

// The UI language for a Windows language identifier: Chinese (primary 4) of Taiwan, Hong Kong,
// Singapore or Macau gives Traditional, of the PRC Simplified, everything else English.
u32 UiLanguageForLangId(u16 langId);
// The same for the system default language of this machine.
u32 SelectSystemLanguage();

}  // namespace obr::uimodel
