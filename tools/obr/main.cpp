// obr: the host tool of the token middleware. Global options, the command table and `obr help`.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "cli.h"
#include "commands.h"

#ifndef OBR_VERSION_TEXT
#define OBR_VERSION_TEXT "0"
#endif

namespace obr::cli {
namespace {

// Run prints this text for help and passes it to UsageError for mistakes made before a command
// takes over. It is kept by hand beside kCommands, so a new command needs a line here and an entry
// there.
const char kUsage[] =
    "Usage: obr [--library PATH] [--json] [--gui] COMMAND [ARGUMENTS]\n"
    "\n"
    "The host tool of the Obrion token middleware. It loads the library (by default the one\n"
    "staged beside obr) and uses it through its exported tables, like any host application.\n"
    "\n"
    "Commands:\n"
    "  demo      walk the road of a typical request on a virtual demo token\n"
    "  devices   list the occupied ports with their device information\n"
    "  watch     follow device insertions and removals live\n"
    "  label     set the label of the device on a port\n"
    "  random    random bytes from the device on a port\n"
    "  apdu      send a raw command to the device on a port\n"
    "  app       list, create and delete the applications of a device\n"
    "  pin       verify, change and unblock PINs; their tries left; log out\n"
    "  file      list, create, read, write and delete the files of an application\n"
    "  container list, create, delete and describe the containers of an application\n"
    "  key       generate, export and import the key pairs of a container\n"
    "  cert      import and export the certificates of a container\n"
    "  hash      a digest (SM3, SHA-1, SHA-256) computed by the token\n"
    "  devauth   device authentication with the 16-byte device-authentication key\n"
    "  devpin    verify and change the device PIN\n"
    "  sign      sign data with a container's key pair (RSA, SM2)\n"
    "  verify    check a signature with a container's public key\n"
    "  encrypt   encrypt to a container's public key, or with a session key\n"
    "  decrypt   decrypt with a container's private key, or with a session key\n"
    "  aux       software cryptography: digests, DES, RSA key pairs, hex, random bytes\n"
    "  trace     where the library's trace goes, at what level, and its tail\n"
    "  version   the version grants of the main table\n"
    "  token     create, list, plug, unplug and delete virtual tokens\n"
    "  cfg       read and write configuration files\n"
    "  ui        show the library's dialogs: PIN entry and change, device selection, messages\n"
    "  help      this text, or `obr help COMMAND` for one command\n"
    "\n"
    "Global options (before or after the command):\n"
    "  --library PATH  the library to load (default: TovikAPI beside obr)\n"
    "  --json          machine-readable output\n"
    "  --gui           PINs from the library's PIN dialogs (ObrUIGetPin) instead of the terminal\n"
    "  --help          this text; after a command, that command's usage\n"
    "  --version       the version of obr\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed, 2 usage error.\n";

// One row of the command table. run receives the global options already parsed into Cli and the
// words left after the command name, and what it returns becomes the exit status of the process.
struct Command {
  const char* name;
  int (*run)(Cli&, const Args&);
};

// "help" has no row because Run answers it itself, before the table is searched.
constexpr Command kCommands[] = {
    {"demo", RunDemo},     {"devices", RunDevices}, {"watch", RunWatch},
    {"label", RunLabel},   {"random", RunRandom},   {"apdu", RunApdu},
    {"aux", RunAux},       {"trace", RunTrace},     {"version", RunVersion},
    {"token", RunTokenCommand}, {"cfg", RunCfgCommand},
    {"app", RunApp},       {"pin", RunPin},         {"file", RunFile},
    {"container", RunContainer},
    {"key", RunKey},
    {"cert", RunCert},
    {"hash", RunHash},
    {"devauth", RunDevAuth},
    {"devpin", RunDevPin},
    {"sign", RunSign},
    {"verify", RunVerify},
    {"encrypt", RunEncrypt},
    {"decrypt", RunDecrypt},
    {"ui", RunUi},
};

// The match is exact and case-sensitive. An unknown name gives null, which both callers in Run
// turn into a usage error.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Sorts the arguments in one pass: global options go into cli wherever they stand, the first other
// word is the command and the remaining words go to it in order. For example, "obr pin --json
// --help" sets cli.json and runs pin with only "--help".
int Run(int argc, char** argv) {
  Cli cli;
  Args rest;
  std::string command;
  bool optionsEnded = false;
  bool wantHelp = false, wantVersion = false;
  for (int i = 1; i < argc; ++i) {
    // A view of the argument: it may be a key or a PIN, which only the wiping Args may copy.
    const std::string_view a(argv[i]);
    // Only the first "--" has this meaning; a later one is an ordinary word. "obr aux -- --json"
    // leaves cli.json unset and hands aux both "--" and "--json", while a "--" before the command
    // is dropped.
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      if (!command.empty()) rest.emplace_back(a);  // the command sees its own "--"
      continue;
    }
    if (!optionsEnded) {
      if (a == "--json") {
        cli.json = true;
        continue;
      }
      if (a == "--gui") {
        cli.gui = true;
        continue;
      }
      // The next argument is taken as the path whatever it looks like, so "--library --json" names
      // a library called "--json" and does not switch on JSON.
      if (a == "--library") {
        if (i + 1 >= argc) return UsageError(cli, "option --library needs a value", kUsage);
        cli.libraryPath = argv[++i];
        continue;
      }
      // The 10 is the length of "--library=", and the path is everything after it.
      if (a.substr(0, 10) == "--library=") {
        cli.libraryPath = std::string(a.substr(10));
        continue;
      }
      // These options are global only until a command is known. Afterwards they fall through to
      // rest, which lets each command answer --help and judge its own options.
      if (command.empty()) {
        if (a == "--help" || a == "-h") {
          wantHelp = true;
          continue;
        }
        if (a == "--version") {
          wantVersion = true;
          continue;
        }
        // A lone "-" has size 1 and passes as an ordinary word.
        if (a.size() > 1 && a[0] == '-') return UsageError(cli, "unknown option " + std::string(a), kUsage);
      }
    }
    if (command.empty()) {
      command = std::string(a);
    } else {
      rest.emplace_back(a);
    }
  }
  // With a command present --version is ignored, and without one it wins over --help.
  if (wantVersion && command.empty()) {
    std::fprintf(cli.out, "obr %s\n", OBR_VERSION_TEXT);
    return kExitOk;
  }
  if (command.empty() || command == "help") {
    // `obr help COMMAND` is that command's usage; `obr help --help` the overview.
    const std::string name =
        rest.empty() ? std::string() : std::string(rest[0].data(), rest[0].size());
    if (command == "help" && !name.empty() && name != "--help" && name != "-h") {
      const Command* c = FindCommand(name);
      if (c == nullptr) return UsageError(cli, "unknown command " + name, kUsage);
      // The command's own --help handling prints the usage, so its text is not repeated here.
      // Words after the first one following "help" are ignored.
      return c->run(cli, Args{"--help"});
    }
    if (command.empty() && !wantHelp) return UsageError(cli, "no command given", kUsage);
    return PrintUsage(cli, kUsage);
  }
  const Command* c = FindCommand(command);
  if (c == nullptr) return UsageError(cli, "unknown command " + command, kUsage);
  // "obr --help pin" becomes the same call as "obr pin --help". Inserting at the front keeps the
  // option ahead of any "--" in rest.
  if (wantHelp) rest.insert(rest.begin(), "--help");
  return c->run(cli, rest);
}

}  // namespace
}  // namespace obr::cli

// Turns exceptions that escape a command into a message on stderr and the failure status.
// bad_alloc is caught first because it derives from std::exception, and the general handler would
// otherwise take it.
int main(int argc, char** argv) {
  try {
    const int status = obr::cli::Run(argc, argv);
    std::fflush(stdout);
    return status;
  } catch (const std::bad_alloc&) {
    std::fputs("obr: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "obr: %s\n", e.what());
  }
  return obr::cli::kExitFailed;
}
