// obr ui: the library's own dialogs, one at a time, through its UI table as a host calls them:
// PIN entry, PIN change, the first change of a default PIN, device selection, the progress note
// and the PIN messages. A PIN entered is never shown; obr tells its length only.
#include <chrono>
#include <cstring>
#include <thread>

#include "commands.h"
#include "json.h"
#include "obrion/obr_result.h"
#include "obrion/obr_ui.h"

namespace obr::cli {
namespace {

// UsageError cuts this text at its first blank line, so the synopsis has to stay above that line
// and the longer explanation below it. The defaults and limits named here repeat the starting
// values and range checks in RunUi and ParseType; a change to one needs the other.
const char kUiUsage[] =
    "Usage: obr ui getpin [--type user|admin|storage:N] [--min N] [--max N] [--lang LANG]\n"
    "       obr ui changepin [--type user|admin] [--min N] [--max N] [--lang LANG]\n"
    "       obr ui firstchange [--min N] [--max N] [--lang LANG]\n"
    "       obr ui select [--lang LANG] NAME...\n"
    "       obr ui showinfo [--lang LANG] [--seconds S]\n"
    "       obr ui pin-error [--type user|admin] [--tries N]\n"
    "       obr ui retry-warning [--tries N]\n"
    "       obr ui default-pin [--lang LANG]\n"
    "\n"
    "Shows one of the library's dialogs through its UI table, as a host application would (on\n"
    "Linux the library's helper program shows it; it needs a display). getpin asks for a PIN\n"
    "(the user PIN, the administrator PIN or the PIN of storage area N, 0..15), changepin for\n"
    "the old and the new PIN, firstchange for the change of a default PIN; --min and --max are\n"
    "the lengths the dialog accepts (default 6 and 16). select offers the NAMEs and tells which\n"
    "was chosen. showinfo shows the progress note and closes it from another thread after S\n"
    "seconds (default 3). pin-error shows the message about a wrong PIN with N tries left (0:\n"
    "locked; the system's language), retry-warning the warning about N tries left, default-pin\n"
    "the notice that a default PIN must be changed. LANG is en, zh-cn or zh-tw (or 2, 1, 3;\n"
    "default en). PINs are never printed: obr tells their lengths only.\n";

// One table serves all the dialogs, and each option takes a value. An option that the chosen
// dialog has no use for is still parsed and checked: "select --tries 2 A" is accepted and the 2
// goes unused.
const std::vector<OptionDef> kOptions = {
    {"--type", true}, {"--min", true},     {"--max", true},
    {"--lang", true}, {"--seconds", true}, {"--tries", true},
};

// The three tags map to the numbers the dialogs take; other text goes to ParseU32, which is how
// plain 1, 2 or 3 gets in. The comma expressions set lang and return true in one statement.
bool ParseLang(const std::string& text, u32& lang) {
  if (text == "en") return (lang = 2), true;
  if (text == "zh-cn" || text == "zh-CN") return (lang = 1), true;
  if (text == "zh-tw" || text == "zh-TW") return (lang = 3), true;
  return ParseU32(text, lang);
}

// Storage areas share the number space of the two fixed PIN kinds: "storage:3" becomes
// OBR_UI_PIN_STORAGE_BASE + 3. The range check on the area keeps the sum inside the storage block.
// On failure type is left as it was.
bool ParseType(const std::string& text, bool storageAllowed, u32& type) {
  if (text == "user") return (type = OBR_UI_PIN_USER), true;
  if (text == "admin") return (type = OBR_UI_PIN_ADMIN), true;
  // rfind with position 0 is a prefix test, and 8 is the length of "storage:". With nothing after
  // the colon, ParseU32 gets an empty string and refuses it.
  if (storageAllowed && text.rfind("storage:", 0) == 0) {
    u32 area = 0;
    if (!ParseU32(text.substr(8), area, 0, OBR_UI_PIN_STORAGE_AREAS - 1)) return false;
    type = OBR_UI_PIN_STORAGE_BASE + area;
    return true;
  }
  return false;
}

// Ends a successful run: it closes the object that RunUi opened in j, then prints either that
// object or the sentence, so the two forms never mix on standard output. Fields must be added to j
// before this call.
int Done(Cli& cli, const std::string& sub, Json& j, const std::string& words) {
  j.EndObject();
  if (cli.json) {
    j.Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s\n", words.c_str());
  }
  return kExitOk;
}

std::string Chars(u32 n) { return std::to_string(n) + (n == 1 ? " character" : " characters"); }

}  // namespace

// Option values are checked before cli.Ui() is asked for the table, so a mistyped option is
// reported without touching the library. The branches that follow each handle one dialog and
// return; the last dialog needs no test because the name was checked at the top.
int RunUi(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kOptions, p, error)) return UsageError(cli, error, kUiUsage);
  if (p.help) return PrintUsage(cli, kUiUsage);
  if (p.positional.empty()) return UsageError(cli, "say which dialog", kUiUsage);
  const std::string sub = p.positional[0];
  const bool pinDialog = sub == "getpin" || sub == "changepin" || sub == "firstchange";
  if (!pinDialog && sub != "select" && sub != "showinfo" && sub != "pin-error" &&
      sub != "retry-warning" && sub != "default-pin") {
    return UsageError(cli, "unknown ui command " + sub, kUiUsage);
  }
  // positional[0] is the dialog's name, so a size of 1 means nothing follows it. Only select takes
  // more, the names to offer.
  if (sub != "select" && p.positional.size() != 1)
    return UsageError(cli, "ui " + sub + " takes no further arguments", kUiUsage);
  u32 lang = 2, minLen = 6, maxLen = 16, type = OBR_UI_PIN_USER, seconds = 3, tries = 3;
  if (p.Has("--lang") && !ParseLang(p.Value("--lang"), lang))
    return UsageError(cli, "--lang is en, zh-cn or zh-tw", kUiUsage);
  if (p.Has("--min") && !ParseU32(p.Value("--min"), minLen)) return UsageError(cli, "--min needs a number", kUiUsage);
  if (p.Has("--max") && !ParseU32(p.Value("--max"), maxLen)) return UsageError(cli, "--max needs a number", kUiUsage);
  if (p.Has("--seconds") && !ParseU32(p.Value("--seconds"), seconds, 0, 3600))
    return UsageError(cli, "--seconds needs a number 0..3600", kUiUsage);
  if (p.Has("--tries") && !ParseU32(p.Value("--tries"), tries)) return UsageError(cli, "--tries needs a number", kUiUsage);
  // ParseType is told to accept storage areas for getpin alone. For firstchange the test
  // short-circuits, so even a valid --type is refused, although the call itself is made with the
  // default user type.
  if (p.Has("--type") && (sub == "firstchange" || !ParseType(p.Value("--type"), sub == "getpin", type)))
    return UsageError(cli, "--type is user or admin (getpin also storage:0..15); firstchange takes none", kUiUsage);

  const ObrUIFunctionList* ui = cli.Ui();
  if (ui == nullptr) return kExitFailed;
  const std::string command = "obr ui " + sub;
  Json j;
  j.BeginObject().Field("dialog", sub);

  if (pinDialog) {
    ObrPinCtx ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.m_u4MaxPinLen = maxLen;
    ctx.m_u4MinPinLen = minLen;
    ctx.m_u4LangId = lang;
    // Each length goes in as the size of its buffer and is read afterwards as the length of the
    // PIN entered, so both must be set before the call. The PINs stay in SecretString, and only
    // their lengths reach the output.
    SecretString first(OBR_EXTUI_PIN_BUF, '\0'), second(OBR_EXTUI_PIN_BUF, '\0');
    OBR_U32 firstLen = OBR_EXTUI_PIN_BUF, secondLen = OBR_EXTUI_PIN_BUF;
    u32 rc = 0;
    const char* name = "ObrUIGetPin";
    if (sub == "getpin") {
      rc = ui->ObrUIGetPin(&ctx, type, first.data(), &firstLen);
    } else if (sub == "changepin") {
      name = "ObrUIGetChangePin";
      rc = ui->ObrUIGetChangePin(&ctx, type, first.data(), &firstLen, second.data(), &secondLen);
    } else {
      name = "ObrUIGetFirstChangePin";
      rc = ui->ObrUIGetFirstChangePin(&ctx, type, first.data(), &firstLen, second.data(), &secondLen);
    }
    // The cancel code gets its own sentence since it covers both a user who cancelled and a dialog
    // that never appeared; other codes fall back to the words known for them.
    if (rc == RC_DIALOG_CANCELLED)
      return ReportFailure(cli, name, rc, "the dialog was cancelled or could not be shown");
    if (rc != 0) return ReportFailure(cli, name, rc);
    if (sub == "getpin") {
      j.Field("pinLength", static_cast<u32>(firstLen));
      return Done(cli, sub, j, "a PIN of " + Chars(firstLen) + " was entered");
    }
    j.Field("oldPinLength", static_cast<u32>(firstLen)).Field("newPinLength", static_cast<u32>(secondLen));
    return Done(cli, sub, j,
                "an old PIN of " + Chars(firstLen) + " and a new PIN of " + Chars(secondLen) + " were entered");
  }
  if (sub == "select") {
    const std::size_t names = p.positional.size() - 1;
    // The token has fixed arrays, so this check must come before the loop that fills them.
    if (names > OBR_UI_SEL_MAX_ENTRIES) return UsageError(cli, "at most 32 names", kUiUsage);
    ObrSelToken token;
    std::memset(&token, 0, sizeof token);
    token.m_count = static_cast<u32>(names);
    token.m_u4LangId = lang;
    for (std::size_t i = 0; i < names; ++i) {
      const std::string& n = p.positional[i + 1];
      // Copying at most one byte less than the name's size leaves the last byte zero from the
      // memset, so a name that is too long is cut but still terminated.
      std::strncpy(token.m_szName[i], n.c_str(), OBR_UI_SEL_NAME_LEN - 1);
      // Values count from 1 so that they equal the name's index in positional, where 0 is "select"
      // itself. For "select A B", B gets the value 2, and positional[2] is B again when the answer
      // comes back.
      token.m_u4Value[i] = static_cast<u32>(i + 1);
    }
    OBR_U32 value = 0;
    const u32 rc = ui->ObrUISelectDev(&token, &value);
    if (rc != 0) return ReportFailure(cli, "ObrUISelectDev", rc, "nothing was chosen");
    const std::string& chosen = p.positional[value];
    j.Field("entry", static_cast<u32>(value)).Field("name", chosen);
    return Done(cli, sub, j, "entry " + std::to_string(value) + " was chosen: " + chosen);
  }
  if (sub == "showinfo") {
    // The closing call has to come from a second thread because this one is inside ObrUIShowInfo
    // while the note is up. Both captures are copies, so the thread depends on no local variable
    // of RunUi.
    std::thread closer([ui, seconds] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      ui->ObrUICloseInfo(OBR_UI_INFO_MODE);
    });
    const u32 rc = ui->ObrUIShowInfo(OBR_UI_INFO_MODE, lang, 0);
    // The join must come before any return, since destroying a thread that is still joinable ends
    // the program. It also means that a failure to show the note is reported only after the full
    // delay.
    closer.join();
    if (rc != 0) return ReportFailure(cli, "ObrUIShowInfo", rc, "the note could not be shown");
    return Done(cli, sub, j, "the progress note was shown and closed");
  }
  if (sub == "pin-error") {
    if (p.Has("--type") && type > OBR_UI_PIN_ADMIN) return UsageError(cli, "--type is user or admin", kUiUsage);
    const u32 answer = ui->ObrUIProcessPinError(0, type, tries);
    // The result here is an answer and not an error code, so a user who declines to retry still
    // gives exit status kExitOk.
    j.Field("retry", answer == OBR_UI_ANSWER_RETRY);
    return Done(cli, sub, j, answer == OBR_UI_ANSWER_RETRY ? "the user chose to retry" : "no retry");
  }
  if (sub == "retry-warning") {
    const u32 rc = ui->ObrUIShowRetryWarning(0, tries);
    if (rc != 0) return ReportFailure(cli, "ObrUIShowRetryWarning", rc);
    return Done(cli, sub, j, "the warning was shown");
  }
  // Only default-pin is left at this point. An answer of 1 counts as confirmed; others are worded
  // as not shown, and the JSON form carries the raw number.
  const u32 answer = ui->ObrShouldChangeDefaultPIN(0, lang);
  j.Field("answer", answer);
  return Done(cli, sub, j, answer == 1 ? "the notice was confirmed" : "the notice was not shown");
}

}  // namespace obr::cli
