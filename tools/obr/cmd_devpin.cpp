// obr devauth and obr devpin: the two device-level credentials. devauth proves the 16-byte
// device-authentication key to the token (challenge and response, in the library); devpin checks
// and changes the device PIN. Both grant the device right to this process only, so a command that
// needs that right (obr app create) asks for the PIN itself.
#include "app_session.h"
#include "commands.h"
#include "devices.h"
#include "json.h"
#include "key_input.h"
#include "obrion/obr_driver.h"

namespace obr::cli {
namespace {

// Shown for --help and passed along with the argument errors of RunDevAuth, so the options named
// here have to match the list that function gives to ParseArgs.
const char kDevAuthUsage[] =
    "Usage: obr devauth PORT [--key-file FILE]\n"
    "\n"
    "Device authentication on PORT (1..32) with the token's 16-byte device-authentication key:\n"
    "the library encrypts the token's challenge under the key and the token checks the answer.\n"
    "The key is read as hexadecimal text from --key-file FILE, or asked for with echo off;\n"
    "--key-hex HEX gives it on the command line (visible to other users of this computer: for\n"
    "tests and examples only).\n";

const char kDevPinUsage[] =
    "Usage: obr devpin verify PORT [--pin-file FILE]\n"
    "       obr devpin change PORT [--pin-file FILE] [--new-pin-file FILE]\n"
    "\n"
    "The device PIN of the token on PORT (1..32): verify checks it (a wrong one tells the tries\n"
    "left), change sets a new one after the current one. PINs are asked for with echo off (a\n"
    "new PIN twice), or read from the first line of --pin-file FILE (the current PIN) and\n"
    "--new-pin-file FILE (\"-\": standard input), never from the command line.\n";

// Words for the device PIN's results; the port's for the others. The library reports a wrong
// device PIN without its tries left (the low bits stay 0), so none are shown for it.
int DevPinFailure(Cli& cli, const std::string& what, u32 rc, u32 port) {
  // RC_PIN_WRONG is matched by its exact value before PinWords sees the code. For other codes an
  // empty answer from PinWords means it has no words for them, and the failure is then reported as
  // one of the port.
  const std::string words = rc == RC_PIN_WRONG ? "wrong device PIN" : PinWords(rc, "device PIN");
  if (!words.empty()) return ReportFailure(cli, what, rc, words);
  return ReportPortFailure(cli, what, rc, port);
}

}  // namespace

// Arguments are checked first, then the key is read, and the library is called last, so a typing
// error or an unusable key ends the run before the token is involved. A nonzero status from a
// helper is returned as the exit code.
int RunDevAuth(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  // The flag beside a name says that the option takes a value.
  if (!ParseArgs(args, {{"--key-file", true}, {"--key-hex", true}}, p, error))
    return UsageError(cli, error, kDevAuthUsage);
  if (p.help) return PrintUsage(cli, kDevAuthUsage);
  if (p.positional.size() != 1) return UsageError(cli, "say PORT", kDevAuthUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[0], port)) return UsageError(cli, "PORT is 1..32", kDevAuthUsage);
  SecretBytes key;
  // ReadKey gets the required length, OBR_DEV_AUTH_KEY_LEN, and the usage text for its own error
  // messages.
  if (int st = ReadKey(cli, p, {"obr devauth", "the device-authentication key",
                                "Device-authentication key", OBR_DEV_AUTH_KEY_LEN, kDevAuthUsage},
                       key))
    return st;
  const ObrFunctionList* main = nullptr;
  if (!Enumerate(cli, main)) return kExitFailed;
  // RunDevPin's verify goes through this same library function; only the mode tells it whether the
  // bytes are a key or a PIN.
  const u32 rc = main->ObrVerifyDevPin(port, key.data(), static_cast<u32>(key.size()),
                                       OBR_DEVPIN_MODE_AUTHKEY);
  // This code and the next have a meaning of their own for this call, so both are tested before
  // the general rc != 0, which would report them as a plain port failure.
  if (rc == SAR_FAIL)
    return ReportFailure(cli, "ObrVerifyDevPin", rc,
                         "the token refused the answer to its challenge: the key is not its "
                         "device-authentication key");
  if (rc == RC_PLAIN_NOT_OFFERED)
    return ReportFailure(cli, "ObrVerifyDevPin", rc,
                         "the token names a device-authentication cipher the library does not offer");
  if (rc != 0) return ReportPortFailure(cli, "ObrVerifyDevPin", rc, port);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Field("authenticated", true).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "port %u: device authentication succeeded\n", port);
  }
  return kExitOk;
}

// Both subcommands share the path up to the current PIN and the output after the call; only the
// library call between them differs.
int RunDevPin(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--pin-file", true}, {"--new-pin-file", true}}, p, error))
    return UsageError(cli, error, kDevPinUsage);
  if (p.help) return PrintUsage(cli, kDevPinUsage);
  // The order of these checks keeps the indexing valid: positional[0] is read after the empty
  // test, positional[1] after the count is known to be 2.
  if (p.positional.empty()) return UsageError(cli, "say verify or change", kDevPinUsage);
  const std::string sub = p.positional[0];
  if (sub != "verify" && sub != "change") return UsageError(cli, "unknown devpin command " + sub, kDevPinUsage);
  if (p.positional.size() != 2) return UsageError(cli, "say PORT", kDevPinUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[1], port)) return UsageError(cli, "PORT is 1..32", kDevPinUsage);
  if (sub == "verify" && p.Has("--new-pin-file"))
    return UsageError(cli, "--new-pin-file belongs to change", kDevPinUsage);
  // Only change can get here with both options, as verify has already refused --new-pin-file.
  if (p.Value("--pin-file") == "-" && p.Value("--new-pin-file") == "-")
    return UsageError(cli, "the two PINs cannot both come from standard input", kDevPinUsage);
  const std::string command = "obr devpin " + sub;
  const ObrFunctionList* main = nullptr;
  // Done before any PIN is read, so that a library that cannot list its devices fails before the
  // user has typed one.
  if (!Enumerate(cli, main)) return kExitFailed;

  SecretString pin;
  // The false asks for the PIN once; the new PIN below passes true, because a slip in it would
  // otherwise be set unnoticed.
  if (int st = ReadPin(cli, command, p.Value("--pin-file"),
                       sub == "change" ? "current device PIN" : "device PIN", false, pin))
    return st;
  // Has no starting value: both branches assign it before testing it.
  u32 rc;
  if (sub == "verify") {
    rc = main->ObrVerifyDevPin(port, pin.data(), static_cast<u32>(pin.size()), OBR_DEVPIN_MODE_PIN);
    if (rc != 0) return DevPinFailure(cli, "ObrVerifyDevPin", rc, port);
  } else {
    SecretString fresh;
    if (int st = ReadPin(cli, command, p.Value("--new-pin-file"), "new device PIN", true, fresh)) return st;
    // The current and the new PIN go in one call with no verify before it, so a wrong current PIN
    // shows up as this call's status.
    rc = main->ObrChangeDevPin(port, pin.data(), static_cast<u32>(pin.size()), fresh.data(),
                               static_cast<u32>(fresh.size()), OBR_DEVPIN_MODE_PIN);
    if (rc != 0) return DevPinFailure(cli, "ObrChangeDevPin", rc, port);
  }
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Field(sub == "verify" ? "verified" : "changed", true)
        .EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "port %u: the device PIN %s\n", port, sub == "verify" ? "is right" : "is changed");
  }
  return kExitOk;
}

}  // namespace obr::cli
