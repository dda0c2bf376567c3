// obr app: the applications of a device, listed, created and deleted through the main table.
// Creating and deleting need the device right, so both verify the device PIN first.
#include <cstring>

#include "app_session.h"
#include "commands.h"
#include "devices.h"
#include "json.h"

namespace obr::cli {
namespace {

// Lists, creates and deletes the applications of one device by calls into the library's main
// table. RunApp parses the arguments, checks the subcommand, the argument count, the port and the
// name, and then hands over to List, Create or Delete. Each of these obtains the main table
// through Enumerate before its first library call. Create and Delete also pass through
// DeviceLogin, which must succeed before the library is asked to change anything. Results go out
// as one JSON document or as plain text, and 0 is the status of success.
const char kAppUsage[] =
    "Usage: obr app list PORT\n"
    "       obr app create PORT NAME [OPTIONS]\n"
    "       obr app delete PORT NAME [--dev-pin-file FILE]\n"
    "\n"
    "The applications of the device on PORT (1..32): list them, create one, delete one (with\n"
    "its PINs, files and containers). Names are 1..31 bytes. Creating and deleting need the\n"
    "device right: obr asks for the device PIN with echo off, or reads it from --dev-pin-file.\n"
    "A file option reads the first line of FILE (\"-\": standard input); PINs are never taken\n"
    "from the command line.\n"
    "\n"
    "Options of create:\n"
    "  --admin-retries N, --user-retries N\n"
    "                        retry limits of the two PINs, 1..15 (default 10 each)\n"
    "  --user-creates        only the logged-in user may create files (default: everyone)\n"
    "  --admin-pin-file FILE the new application's administrator PIN (6..16 bytes)\n"
    "  --pin-file FILE       the new application's user PIN (6..16 bytes)\n"
    "                        (without these obr asks for each PIN twice)\n"
    "  --dev-pin-file FILE   the device PIN\n";

// One table serves all three subcommands. The flag says whether a value follows, so --user-creates
// is the one option that stands alone.
const std::vector<OptionDef> kOptions = {
    {"--dev-pin-file", true}, {"--admin-pin-file", true}, {"--pin-file", true},
    {"--admin-retries", true}, {"--user-retries", true}, {"--user-creates", false},
};

// The device right for creating and deleting applications.
int DeviceLogin(Cli& cli, const ObrFunctionList& main, u32 port, const ParsedArgs& p,
                const std::string& command) {
  SecretString pin;
  // A nonzero status goes straight back to the caller as the exit status. The false marks an
  // existing PIN; Create passes true for the new PINs, which are asked for twice.
  if (int st = ReadPin(cli, command, p.Value("--dev-pin-file"), "device PIN", false, pin)) return st;
  const u32 rc = main.ObrVerifyDevPin(port, pin.data(), static_cast<u32>(pin.size()),
                                      OBR_DEVPIN_MODE_PIN);
  if (rc != 0) {
    // The PIN sentence comes first, then the one for an empty port. If words is still empty,
    // ReportFailure falls back to the code's own sentence.
    std::string words = PinWords(rc, "device PIN");
    if (words.empty() && rc == RC_BAD_PORT) words = "no device on port " + std::to_string(port);
    return ReportFailure(cli, "ObrVerifyDevPin", rc, words);
  }
  return kExitOk;
}

// Asks the library twice: once without a buffer for the length, then with a buffer for the names,
// which are split at their NUL bytes.
int List(Cli& cli, u32 port) {
  const ObrFunctionList* main = nullptr;
  if (!Enumerate(cli, main)) return kExitFailed;
  u32 length = 0;
  u32 rc = main->ObrEnumApp(port, nullptr, &length);
  if (rc != 0) return ReportPortFailure(cli, "ObrEnumApp", rc, port);
  // The extra zero byte keeps the buffer from being empty when the library reports length 0, and
  // it ends the walk below even if the list fills the reported length.
  std::vector<char> list(length + 1, '\0');
  length = static_cast<u32>(list.size());
  rc = main->ObrEnumApp(port, list.data(), &length);
  if (rc != 0) return ReportPortFailure(cli, "ObrEnumApp", rc, port);
  std::vector<std::string> names;
  // Names stand one behind the other, each ended by a NUL, and an empty name ends the list. For
  // "A\0BC\0\0" the walk takes "A" at 0 and "BC" at 2, then stops at 5. strnlen keeps a name
  // without its NUL inside the buffer.
  for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
    const std::size_t n = strnlen(list.data() + at, list.size() - at);
    names.emplace_back(list.data() + at, n);
    at += n + 1;
  }
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Key("apps").BeginArray();
    for (const std::string& n : names) j.String(n);
    j.EndArray().EndObject().Print(cli.out);
  } else if (names.empty()) {
    std::fprintf(cli.out, "port %u: no applications\n", port);
  } else {
    for (const std::string& n : names) std::fprintf(cli.out, "%s\n", n.c_str());
  }
  return kExitOk;
}

// Works from the cheapest check to the change itself: retry limits, device table, the two new
// PINs, the device login, and then the creation.
int Create(Cli& cli, u32 port, const std::string& name, const ParsedArgs& p) {
  const std::string command = "obr app create";
  u32 adminRetries = 10, userRetries = 10;
  // Without the option the parser is not called and the default of 10 stands. A given value
  // outside 1..15 is a usage error, found before any PIN is asked for.
  if (p.Has("--admin-retries") && !ParseU32(p.Value("--admin-retries"), adminRetries, 1, 15))
    return UsageError(cli, "--admin-retries needs a number 1..15", kAppUsage);
  if (p.Has("--user-retries") && !ParseU32(p.Value("--user-retries"), userRetries, 1, 15))
    return UsageError(cli, "--user-retries needs a number 1..15", kAppUsage);
  const ObrFunctionList* main = nullptr;
  if (!Enumerate(cli, main)) return kExitFailed;
  SecretString admin, user;
  if (int st = ReadPin(cli, command, p.Value("--admin-pin-file"), "new administrator PIN", true, admin))
    return st;
  if (int st = ReadPin(cli, command, p.Value("--pin-file"), "new user PIN", true, user)) return st;
  // The login comes after both new PINs are in hand, so a failure to read one of them ends the
  // command before the device PIN is sent to the token.
  if (int st = DeviceLogin(cli, *main, port, p, command)) return st;
  const u32 flag = p.Has("--user-creates") ? 0u : OBR_APP_FLAG_ANYONE_CREATES;
  const u32 rc = main->ObrCreateApp(port, name.c_str(), admin.data(), static_cast<u32>(admin.size()),
                                    adminRetries, user.data(), static_cast<u32>(user.size()),
                                    userRetries, flag);
  if (rc == RC_APP_EXISTS)
    return ReportFailure(cli, "ObrCreateApp", rc,
                         "an application \"" + name + "\" already exists on port " + std::to_string(port));
  if (rc != 0) {
    // A code that PinWords can explain is reported with that text; for other codes it is empty and
    // the failure is explained in terms of the port.
    const std::string words = PinWords(rc, "PIN");
    return words.empty() ? ReportPortFailure(cli, "ObrCreateApp", rc, port)
                         : ReportFailure(cli, "ObrCreateApp", rc, words);
  }
  const char* creators = flag != 0 ? "everyone" : "user";
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Field("app", name).Field("adminRetries", adminRetries)
        .Field("userRetries", userRetries).Field("fileCreation", creators).EndObject()
        .Print(cli.out);
  } else {
    std::fprintf(cli.out, "port %u: application \"%s\" created (retry limits %u and %u, files created by %s)\n",
                 port, name.c_str(), adminRetries, userRetries, creators);
  }
  return kExitOk;
}

// The name is not looked up beforehand: the library's RC_APP_NOT_FOUND tells that it does not
// exist, so a missing application is noticed only after the device login.
int Delete(Cli& cli, u32 port, const std::string& name, const ParsedArgs& p) {
  const ObrFunctionList* main = nullptr;
  if (!Enumerate(cli, main)) return kExitFailed;
  if (int st = DeviceLogin(cli, *main, port, p, "obr app delete")) return st;
  const u32 rc = main->ObrDeleteApp(port, name.c_str());
  if (rc == RC_APP_NOT_FOUND)
    return ReportFailure(cli, "ObrDeleteApp", rc,
                         "there is no application \"" + name + "\" on port " + std::to_string(port));
  if (rc != 0) return ReportPortFailure(cli, "ObrDeleteApp", rc, port);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Field("app", name).Field("deleted", true).EndObject()
        .Print(cli.out);
  } else {
    std::fprintf(cli.out, "port %u: application \"%s\" deleted\n", port, name.c_str());
  }
  return kExitOk;
}

}  // namespace

int RunApp(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kOptions, p, error)) return UsageError(cli, error, kAppUsage);
  if (p.help) return PrintUsage(cli, kAppUsage);
  if (p.positional.empty()) return UsageError(cli, "say list, create or delete", kAppUsage);
  const std::string sub = p.positional[0];
  // The expected number of positional arguments, the subcommand included: "list 3" has 2 and
  // "create 3 NAME" has 3. 0 marks an unknown subcommand.
  const std::size_t want = sub == "list" ? 2 : (sub == "create" || sub == "delete") ? 3 : 0;
  if (want == 0) return UsageError(cli, "unknown app command " + sub, kAppUsage);
  if (p.positional.size() != want)
    return UsageError(cli, want == 2 ? "say PORT" : "say PORT and NAME", kAppUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[1], port)) return UsageError(cli, "PORT is 1..32", kAppUsage);
  if (sub == "list") return List(cli, port);
  const std::string& name = p.positional[2];
  // The limit counts bytes, not characters, so a name of 11 Chinese characters in UTF-8 (33 bytes)
  // is refused.
  if (name.empty() || name.size() > 31)
    return UsageError(cli, "an application name is 1..31 bytes", kAppUsage);
  return sub == "create" ? Create(cli, port, name, p) : Delete(cli, port, name, p);
}

}  // namespace obr::cli
