// obr token: the virtual tokens of the software token driver, made, listed, plugged in, pulled
// out and deleted through the driver's control export. The library is not involved; a host that
// uses the library sees the plugs and unplugs as device events.
#include <cstring>

#include "cli.h"
#include "json.h"
#include "obrion/obr_driver.h"
#include "softtoken_driver.h"

namespace obr::cli {
namespace {

// Turns a command line into requests to the driver's control table and prints the answer as text
// or as one JSON object. RunTokenCommand settles the subcommand, its option set and, except for
// create, the number of names before it opens the driver; Create checks the rest itself while it
// fills the request. The store travels as a pointer that is null when --store is absent or empty.
// A failed request ends in ReportFailure, whose result becomes the exit status.
const char kTokenUsage[] =
    "Usage: obr token create NAME [OPTIONS]\n"
    "       obr token list\n"
    "       obr token plug NAME | unplug NAME | delete NAME\n"
    "\n"
    "Virtual USB keys of the software token driver (the driver beside the library). Each token\n"
    "is a file in the store: --store DIR, else the directory named by OBR_TOKEN_STORE, else the\n"
    "per-user default (Linux ~/.local/share/obrion/tokens, Windows %LOCALAPPDATA%\\Obrion\\tokens).\n"
    "Names are 1..259 bytes and must differ from every other token's name without regard to\n"
    "case. A new token is plugged in at once; plug and unplug reach every process that waits\n"
    "for device events, and delete pulls a plugged token out first.\n"
    "\n"
    "Options of create (every one has a default):\n"
    "  --label TEXT          label, at most 32 bytes (default: the name)\n"
    "  --serial TEXT         serial number, at most 32 bytes (default: 16 random hex digits)\n"
    "  --space BYTES         file space (default 65536, at most 16777216)\n"
    "  --auth-key HEX        16-byte device-authentication key\n"
    "                        (default: the bytes of the text \"1234567812345678\")\n"
    "  --app NAME            name of the initial application (default DEFAULT)\n"
    "  --no-app              no initial application\n"
    "  --unformatted         no device PIN and no authentication key (format it later)\n"
    "  --unplugged           create it pulled out\n"
    "  --dev-retries N, --admin-retries N, --user-retries N\n"
    "                        retry limits, 1..15 (default 10 each)\n"
    "  --kdf-iterations N    cost of the PIN verifiers (default 100000, at least 1000)\n"
    "  --prompt-pins         ask for the device, administrator and user PINs (input hidden)\n"
    "  --dev-pin TEXT, --admin-pin TEXT, --user-pin TEXT\n"
    "                        a PIN on the command line, where other users of the machine may see\n"
    "                        it; only for throw-away tokens\n"
    "Default PINs: device PIN 12345678, administrator PIN 12345678, user PIN 123456\n"
    "(application PINs are 6..16 bytes, the device PIN 1..64).\n";

// True marks an option that takes a value. The table serves all subcommands, so ParseArgs accepts
// each entry for any of them, and RunTokenCommand then refuses everything but --store outside
// create.
const std::vector<OptionDef> kSpecs = {
    {"--store", true},        {"--label", true},         {"--serial", true},
    {"--space", true},        {"--auth-key", true},      {"--app", true},
    {"--no-app", false},      {"--unformatted", false},  {"--unplugged", false},
    {"--dev-retries", true},  {"--admin-retries", true}, {"--user-retries", true},
    {"--kdf-iterations", true}, {"--prompt-pins", false}, {"--dev-pin", true},
    {"--admin-pin", true},    {"--user-pin", true},
};

// Words for the control interface's answers where the code alone says too little.
std::string Words(u32 rc, const std::string& name) {
  switch (rc) {
    case SAR_FILE_ALREADY_EXIST:
      return "a token named \"" + name + "\" already exists (names are compared without regard to case)";
    case SAR_FILE_NOT_EXIST:
      return "there is no token named \"" + name + "\"";
    case SAR_NAMELENERR:
      return "a token name is 1 to 259 bytes";
    case SAR_FILEERR:
      return "the token's file is damaged; `obr token delete` removes it";
    case SAR_PIN_LEN_RANGE:
      return "application PINs are 6 to 16 bytes, the device PIN 1 to 64";
    case SAR_APPLICATION_NAME_INVALID:
      return "an application name is 1 to 31 bytes";
    case SAR_WRITEFILEERR:
      return "the store cannot be written";
    // Empty is a real answer here: ReportFailureAs then takes the general words for the code
    // instead.
    default:
      return "";
  }
}

// The driver's reason for refusing the store (owner, mode or parent), when it refused it; a
// refused store answers SAR_FILEERR, which otherwise means a damaged token file.
std::string StoreRefusal(const SoftTokenControlTable& ctl, const char* store) {
  if (ctl.Version < 2 || ctl.StoreProblem == nullptr) return std::string();
  char text[4096 + 512] = {};
  u32 len = sizeof text;
  if (ctl.StoreProblem(store, text, &len) != SAR_OK) return std::string();
  text[sizeof text - 1] = '\0';
  if (text[0] == '\0') return std::string();
  return std::string(text) + "; only a store that no other user can change is used";
}

std::string Explain(const SoftTokenControlTable& ctl, const char* store, u32 rc,
                    const std::string& name) {
  if (rc == SAR_FILEERR) {
    std::string refusal = StoreRefusal(ctl, store);
    if (!refusal.empty()) return refusal;
  }
  return Words(rc, name);
}

// Secrets kept for one call, wiped when it ends.
struct Pins {
  SecretString dev, admin, user;
};

bool AskPin(Cli& cli, const char* what, SecretString& pin) {
  SecretString again;
  const std::string prompt = std::string(what) + ": ";
  const std::string confirm = std::string(what) + " again: ";
  if (!ReadSecretLine(prompt.c_str(), pin) || !ReadSecretLine(confirm.c_str(), again)) {
    pin.clear();
    ReportError(cli, "obr token create", "--prompt-pins needs a terminal to ask on");
    return false;
  }
  if (pin != again) {
    pin.clear();
    ReportError(cli, "obr token create", std::string("the two entries of the ") + what + " differ");
    return false;
  }
  return true;
}

// Leaves out untouched when the option is absent, so the request keeps its zero. A bad value is
// reported here, and status then holds the exit code that the caller must return; on true status
// is unchanged.
bool Retries(Cli& cli, const ParsedArgs& p, const char* option, u32& out, int& status) {
  if (!p.Has(option)) return true;
  if (!ParseU32(p.Value(option), out, 1, 15)) {
    status = UsageError(cli, std::string(option) + " needs a number 1..15", kTokenUsage);
    return false;
  }
  return true;
}

int Create(Cli& cli, const SoftTokenControlTable& ctl, const ParsedArgs& p, const char* store) {
  if (p.positional.size() != 2) return UsageError(cli, "say the NAME of the new token", kTokenUsage);
  const std::string& name = p.positional[1];
  if (name.empty() || name.size() >= 260) {
    return UsageError(cli, "a token name is 1 to 259 bytes", kTokenUsage);
  }
  SoftTokenCreateParams params;
  std::memset(&params, 0, sizeof params);
  params.m_u4Size = sizeof params;
  params.m_szName = name.c_str();
  const std::string label = p.Value("--label"), serial = p.Value("--serial");
  const std::string app = p.Value("--app");
  if (p.Has("--label")) params.m_szLabel = label.c_str();
  if (p.Has("--serial")) params.m_szSerial = serial.c_str();
  if (p.Has("--app")) params.m_szAppName = app.c_str();
  if (p.Has("--space") && !ParseU32(p.Value("--space"), params.m_u4TotalSpace, 1, 16u << 20)) {
    return UsageError(cli, "--space needs a number of bytes, 1..16777216", kTokenUsage);
  }
  if (p.Has("--kdf-iterations") &&
      !ParseU32(p.Value("--kdf-iterations"), params.m_u4KdfIterations, 1000, 10000000)) {
    return UsageError(cli, "--kdf-iterations needs a number 1000..10000000", kTokenUsage);
  }
  int status = kExitOk;
  if (!Retries(cli, p, "--dev-retries", params.m_u4DevPinRetries, status) ||
      !Retries(cli, p, "--admin-retries", params.m_u4AdminPinRetries, status) ||
      !Retries(cli, p, "--user-retries", params.m_u4UserPinRetries, status)) {
    return status;
  }
  SecretBytes key;
  if (p.Has("--auth-key")) {
    if (!ParseHex(p.Secret("--auth-key"), key) || key.size() != 16) {
      return UsageError(cli, "--auth-key needs 16 bytes in hexadecimal", kTokenUsage);
    }
    params.m_pu1AuthKey = key.data();
  }
  if (p.Has("--no-app")) params.m_u4Flags |= SOFTTOKEN_CREATE_NO_APP;
  if (p.Has("--unformatted")) params.m_u4Flags |= SOFTTOKEN_CREATE_UNFORMATTED;
  if (p.Has("--unplugged")) params.m_u4Flags |= SOFTTOKEN_CREATE_UNPLUGGED;

  Pins pins;
  const bool wantDev = !p.Has("--unformatted"), wantApp = !p.Has("--no-app");
  if (p.Has("--prompt-pins")) {
    if (p.Has("--dev-pin") || p.Has("--admin-pin") || p.Has("--user-pin")) {
      return UsageError(cli, "--prompt-pins asks for the PINs; give none on the command line",
                        kTokenUsage);
    }
    if (wantDev && !AskPin(cli, "device PIN", pins.dev)) return kExitFailed;
    if (wantApp && (!AskPin(cli, "administrator PIN", pins.admin) ||
                    !AskPin(cli, "user PIN", pins.user))) {
      return kExitFailed;
    }
  } else {
    pins.dev = p.Secret("--dev-pin");
    pins.admin = p.Secret("--admin-pin");
    pins.user = p.Secret("--user-pin");
  }
  if (!pins.dev.empty()) params.m_szDevPin = pins.dev.c_str();
  if (!pins.admin.empty()) params.m_szAdminPin = pins.admin.c_str();
  if (!pins.user.empty()) params.m_szUserPin = pins.user.c_str();

  const u32 rc = ctl.Create(store, &params);
  if (rc != SAR_OK) return ReportFailure(cli, "obr token create", rc, Explain(ctl, store, rc, name));
  const bool plugged = !p.Has("--unplugged");
  if (cli.json) {
    Json j;
    j.BeginObject().Field("token", name).Field("created", true).Field("present", plugged).EndObject();
    j.Print(cli.out);
  } else {
    std::fprintf(cli.out, "token \"%s\" created%s\n", name.c_str(),
                 plugged ? " and plugged in" : " (unplugged)");
  }
  return kExitOk;
}

int List(Cli& cli, const SoftTokenControlTable& ctl, const char* store, const std::string& dir) {
  u32 count = 0;
  u32 rc = ctl.List(store, nullptr, &count);
  std::vector<SoftTokenInfo> rows;
  // The store may grow between the two questions: ask again while it does.
  for (int attempt = 0; rc == SAR_OK && attempt < 5; ++attempt) {
    rows.resize(count + 4);
    count = static_cast<u32>(rows.size());
    rc = ctl.List(store, rows.data(), &count);
    if (rc != SAR_BUFFER_TOO_SMALL) break;
    rc = SAR_OK;
  }
  if (rc != SAR_OK) return ReportFailure(cli, "obr token list", rc, Explain(ctl, store, rc, ""));
  rows.resize(count);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("store", dir).Key("tokens").BeginArray();
    for (const auto& r : rows) {
      j.BeginObject().Field("name", r.m_szName);
      if (r.m_u4State == SOFTTOKEN_STATE_DAMAGED) {
        j.Field("damaged", true);
      } else {
        j.Field("present", r.m_u4Present != 0).Field("label", r.m_szLabel)
            .Field("serial", r.m_szSerial).Field("formatted", r.m_u4Formatted != 0)
            .Field("applications", r.m_u4AppCount).Field("totalSpace", r.m_u4TotalSpace)
            .Field("freeSpace", r.m_u4FreeSpace);
      }
      j.EndObject();
    }
    j.EndArray().EndObject();
    j.Print(cli.out);
    return kExitOk;
  }
  std::fprintf(cli.out, "store: %s\n", dir.c_str());
  if (rows.empty()) std::fprintf(cli.out, "no tokens\n");
  for (const auto& r : rows) {
    if (r.m_u4State == SOFTTOKEN_STATE_DAMAGED) {
      std::fprintf(cli.out, "  %-24s  DAMAGED (the file cannot be read)\n", r.m_szName);
      continue;
    }
    std::fprintf(cli.out, "  %-24s  %-9s  label \"%s\"  serial %s  %u app(s)  %u of %u bytes free%s\n",
                 r.m_szName, r.m_u4Present ? "plugged" : "unplugged", r.m_szLabel, r.m_szSerial,
                 r.m_u4AppCount, r.m_u4FreeSpace, r.m_u4TotalSpace,
                 r.m_u4Formatted ? "" : "  (unformatted)");
  }
  return kExitOk;
}

}  // namespace

int RunTokenCommand(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kSpecs, p, error)) return UsageError(cli, error, kTokenUsage);
  if (p.help) return PrintUsage(cli, kTokenUsage);
  if (p.positional.empty()) return UsageError(cli, "say what to do with tokens", kTokenUsage);
  const std::string what = p.positional[0];
  const bool isCreate = what == "create";
  if (!isCreate) {
    for (const auto& o : p.options) {
      if (o.first != "--store") {
        return UsageError(cli, o.first + " belongs to `obr token create`", kTokenUsage);
      }
    }
  }
  if (what != "create" && what != "list" && what != "plug" && what != "unplug" && what != "delete") {
    return UsageError(cli, "unknown token command \"" + what + "\"", kTokenUsage);
  }
  if (what == "list" && p.positional.size() != 1) {
    return UsageError(cli, "list takes no name", kTokenUsage);
  }
  if (!isCreate && what != "list" && p.positional.size() != 2) {
    return UsageError(cli, what + " needs the NAME of one token", kTokenUsage);
  }

  SoftTokenDriver driver;
  if (!driver.Open(cli)) return kExitFailed;
  const SoftTokenControlTable& ctl = driver.Control();
  const std::string storeArg = p.Value("--store");
  const char* store = storeArg.empty() ? nullptr : storeArg.c_str();
  if (isCreate) return Create(cli, ctl, p, store);
  if (what == "list") {
    char dir[4096] = {};
    u32 len = sizeof dir;
    std::string shown = ctl.StoreDir(store, dir, &len) == SAR_OK ? std::string(dir) : storeArg;
    return List(cli, ctl, store, shown);
  }

  const std::string& name = p.positional[1];
  u32 rc = SAR_OK;
  const char* done = "";
  if (what == "plug") {
    rc = ctl.Plug(store, name.c_str());
    done = "plugged in";
  } else if (what == "unplug") {
    rc = ctl.Unplug(store, name.c_str());
    done = "pulled out";
  } else {
    if (ctl.Delete == nullptr) return ReportError(cli, "obr token delete", "the driver cannot delete tokens");
    rc = ctl.Delete(store, name.c_str());
    done = "deleted";
  }
  if (rc != SAR_OK) return ReportFailure(cli, "obr token " + what, rc, Explain(ctl, store, rc, name));
  if (cli.json) {
    Json j;
    j.BeginObject().Field("token", name).Field("done", what).EndObject();
    j.Print(cli.out);
  } else {
    std::fprintf(cli.out, "token \"%s\" %s\n", name.c_str(), done);
  }
  return kExitOk;
}

}  // namespace obr::cli
