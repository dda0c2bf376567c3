// obr pin: the user and administrator PINs of an application: verify, change, unblock, their
// retry counters, and clearing the login. PINs come from the terminal with echo off or from
// files, never from the command line, and live only in wiping strings.
#include "app_session.h"
#include "commands.h"
#include "devices.h"
#include "json.h"

namespace obr::cli {
namespace {

const char kPinUsage[] =
    "Usage: obr pin verify PORT APP [--admin] [--pin-file FILE]\n"
    "       obr pin change PORT APP [--admin] [--pin-file FILE] [--new-pin-file FILE]\n"
    "       obr pin unblock PORT APP [--pin-file FILE] [--new-pin-file FILE]\n"
    "       obr pin info PORT APP [--admin]\n"
    "       obr pin clear PORT APP\n"
    "\n"
    "The PINs of the application APP on the device on PORT (1..32): the user PIN, or with\n"
    "--admin the administrator PIN. verify checks a PIN (a wrong one tells the tries left);\n"
    "change sets a new PIN after the current one; unblock sets a new user PIN with the\n"
    "administrator PIN and resets its tries; info shows the retry limit, the tries left and\n"
    "whether the PIN is still the token's default; clear logs the application out.\n"
    "\n"
    "A login lasts only as long as obr runs, so verify shows whether a PIN is right and leaves\n"
    "nobody logged in. PINs are asked for with echo off (a new PIN twice), or read from the\n"
    "first line of --pin-file FILE (the current PIN; for unblock the administrator PIN) and\n"
    "--new-pin-file FILE (\"-\": standard input). Application PINs are 6..16 bytes. With\n"
    "--gui the library's PIN dialog asks for the PIN (change: its PIN-change dialog asks for\n"
    "both); a new PIN on its own (unblock) is still asked on the terminal.\n";

const std::vector<OptionDef> kOptions = {
    {"--admin", false}, {"--pin-file", true}, {"--new-pin-file", true},
};

void PrintInfo(Cli& cli, Json& j, const char* key, const char* what, u8 max, u8 left, u32 isDefault) {
  j.Key(key).BeginObject().Field("retryLimit", static_cast<u32>(max)).Field("triesLeft", static_cast<u32>(left))
      .Field("default", isDefault != 0).Field("locked", left == 0).EndObject();
  if (!cli.json) {
    std::fprintf(cli.out, "%s: %u of %u tries left%s%s\n", what, static_cast<u32>(left),
                 static_cast<u32>(max), left == 0 ? ", locked" : "",
                 isDefault != 0 ? ", still the default PIN" : "");
  }
}

}  // namespace

int RunPin(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kOptions, p, error)) return UsageError(cli, error, kPinUsage);
  if (p.help) return PrintUsage(cli, kPinUsage);
  if (p.positional.empty())
    return UsageError(cli, "say verify, change, unblock, info or clear", kPinUsage);
  const std::string sub = p.positional[0];
  if (sub != "verify" && sub != "change" && sub != "unblock" && sub != "info" && sub != "clear")
    return UsageError(cli, "unknown pin command " + sub, kPinUsage);
  if (p.positional.size() != 3) return UsageError(cli, "say PORT and APP", kPinUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[1], port)) return UsageError(cli, "PORT is 1..32", kPinUsage);
  if (sub == "unblock" && p.Has("--admin"))
    return UsageError(cli, "unblock always sets the user PIN; --admin does not apply", kPinUsage);
  const u32 type = p.Has("--admin") ? OBR_PIN_ADMIN : OBR_PIN_USER;
  const std::string what = PinName(type);
  const std::string command = "obr pin " + sub;

  AppSession s;
  if (int st = OpenApp(cli, port, p.positional[2], s)) return st;
  Json j;
  j.BeginObject().Field("port", port).Field("app", s.name);

  if (sub == "verify") {
    if (int st = Login(cli, command, p.Value("--pin-file"), type, s)) return st;
    j.Field("pin", what).Field("verified", true);
    if (!cli.json) std::fprintf(cli.out, "port %u, %s: the %s is right\n", port, s.name.c_str(), what.c_str());
  } else if (sub == "change") {
    SecretString old, fresh;
    if (cli.gui && !p.Has("--pin-file") && !p.Has("--new-pin-file")) {
      if (int st = DialogChangePin(cli, type, old, fresh)) return st;
    } else {
      if (int st = ReadPin(cli, command, p.Value("--pin-file"), "current " + what, false, old, type)) return st;
      if (int st = ReadPin(cli, command, p.Value("--new-pin-file"), "new " + what, true, fresh)) return st;
    }
    const u32 rc = s.main->ObrChangePin(s.app, old.data(), static_cast<u32>(old.size()), fresh.data(),
                                        static_cast<u32>(fresh.size()), type);
    if (rc != 0) return ReportFailure(cli, "ObrChangePin", rc, PinWords(rc, what));
    j.Field("pin", what).Field("changed", true);
    if (!cli.json) std::fprintf(cli.out, "port %u, %s: the %s is changed\n", port, s.name.c_str(), what.c_str());
  } else if (sub == "unblock") {
    SecretString admin, fresh;
    if (int st = ReadPin(cli, command, p.Value("--pin-file"), "administrator PIN", false, admin, OBR_PIN_ADMIN)) return st;
    if (int st = ReadPin(cli, command, p.Value("--new-pin-file"), "new user PIN", true, fresh)) return st;
    const u32 rc = s.main->ObrUnblockPin(s.app, admin.data(), static_cast<u32>(admin.size()),
                                         fresh.data(), static_cast<u32>(fresh.size()));
    if (rc != 0) {
      // A wrong or locked answer here is about the administrator PIN; a bad length may be either.
      std::string words = PinWords(rc, "administrator PIN");
      if (rc == RC_PIN_LENGTH) words = "a PIN has the wrong length (application PINs are 6 to 16 bytes)";
      return ReportFailure(cli, "ObrUnblockPin", rc, words);
    }
    j.Field("pin", "user PIN").Field("unblocked", true);
    if (!cli.json)
      std::fprintf(cli.out, "port %u, %s: the user PIN is set anew and its tries are reset\n", port,
                   s.name.c_str());
  } else if (sub == "info") {
    u8 max = 0, left = 0;
    u32 isDefault = 0;
    const u32 rc = type == OBR_PIN_ADMIN ? s.main->ObrGetAdminPinInfo(s.app, &max, &left, &isDefault)
                                         : s.main->ObrGetUserPinInfo(s.app, &max, &left, &isDefault);
    if (rc != 0)
      return ReportFailure(cli, type == OBR_PIN_ADMIN ? "ObrGetAdminPinInfo" : "ObrGetUserPinInfo", rc);
    j.Field("pin", what);
    PrintInfo(cli, j, "info", what.c_str(), max, left, isDefault);
  } else {
    const u32 rc = s.main->ObrClearPin(s.app, type);
    if (rc != 0) return ReportFailure(cli, "ObrClearPin", rc);
    j.Field("cleared", true);
    if (!cli.json) std::fprintf(cli.out, "port %u, %s: logged out\n", port, s.name.c_str());
  }
  j.EndObject();
  if (cli.json) j.Print(cli.out);
  return kExitOk;
}

}  // namespace obr::cli
