// obr key: the key pairs of a container. gen makes a pair on the token, export writes its public
// key as a SubjectPublicKeyInfo (PEM or DER) that OpenSSL reads, import stores a private key read
// from a PEM or DER file. gen and import use the user PIN, which obr asks for (echo off) or reads
// from --pin-file, and verifies in the same run: a login lasts only as long as the process.
#include <cstring>

#include "commands.h"
#include "container_session.h"
#include "der/pem.h"
#include "json.h"
#include "obrion/obr_driver.h"
#include "key_blob.h"
#include "spinner.h"

namespace obr::cli {
namespace {

const char kKeyUsage[] =
    "Usage: obr key gen PORT APP CONTAINER rsa1024|rsa2048|sm2 [--sign|--exchange]\n"
    "       obr key export PORT APP CONTAINER [--sign|--exchange] [-o FILE] [--der]\n"
    "       obr key import PORT APP CONTAINER KEYFILE [--sign|--exchange]\n"
    "\n"
    "The key pairs of the container CONTAINER of the application APP on the device on PORT\n"
    "(1..32). A container holds a signature pair (--sign, the default; `obr sign` uses it) and\n"
    "an exchange pair (--exchange; `obr decrypt` uses it), both of one family, RSA or SM2.\n"
    "\n"
    "  gen     generates the pair on the token (RSA of 1024 or 2048 bits, or SM2); a spinner\n"
    "          shows on standard error while it works, when that is a terminal\n"
    "  export  writes the public key as a PEM SubjectPublicKeyInfo (\"PUBLIC KEY\"; SM2 with\n"
    "          its curve) on standard output or to -o FILE, as `openssl pkey -pubin` reads it\n"
    "  import  stores the private key of KEYFILE (\"-\": standard input): PEM or DER, PKCS #8,\n"
    "          PKCS #1 RSA or SEC 1 EC (SM2 curve), unencrypted; the token's public key is\n"
    "          checked against the key's afterwards\n"
    "\n"
    "Options:\n"
    "  --sign, --exchange  which pair (default: --sign)\n"
    "  --pin-file FILE     the user PIN on the first line of FILE (\"-\": standard input) for gen\n"
    "                      and import; without it obr asks with echo off (obr --gui: in\n"
    "                      the PIN dialog)\n"
    "  -o FILE             export: write to FILE instead of standard output\n"
    "  --der               export: DER instead of PEM\n";

// Shared by the three subcommands; RunKey refuses the export options for the other two.
const std::vector<OptionDef> kOptions = {{"--sign", false}, {"--exchange", false},
                                         {"--pin-file", true}, {"-o", true},
                                         {"--out", true},  {"--der", false}};

// name is what the user types and what the JSON shows, id goes to the library, and words, with its
// article, completes the spinner's text, as in "generating an RSA-2048".
struct Algorithm {
  const char* name;
  u32 id;
  const char* words;
};
constexpr Algorithm kAlgorithms[] = {{"rsa1024", ASYM_ALG_RSA1024, "an RSA-1024"},
                                     {"rsa2048", ASYM_ALG_RSA2048, "an RSA-2048"},
                                     {"sm2", ASYM_ALG_ECC, "an SM2"}};

// The RSA size is taken from the bytes of the modulus as held: 256 bytes give "RSA-2048".
std::string KeyName(const der::PublicKey& key) {
  if (key.type == der::KeyType::kSm2) return "SM2";
  return "RSA-" + std::to_string(key.rsa.n.size() * 8);
}

int Gen(ContainerCommand& c, const std::string& name, const Algorithm& alg, Usage usage) {
  Cli& cli = c.cli;
  OBR_HANDLE h = 0;
  // Opened before the PIN is asked for, so that a wrong container name fails without a login. The
  // closer below takes h once Open has filled it.
  if (int st = c.Open(name, h)) return st;
  HandleCloser closer(c.s.main, h);
  if (int st = c.RequireUser()) return st;
  const u32 flag = usage == Usage::kSign ? OBR_GEN_SIGN : OBR_GEN_EXCHANGE;
  // The status of the lambda comes back through RunWithSpinner, so it is tested like that of a
  // direct call.
  const u32 rc = RunWithSpinner(cli, std::string("generating ") + alg.words + " " + UsageName(usage) + " key pair",
                                [&] { return c.s.main->ObrAsymGenKey(h, nullptr, nullptr, alg.id, flag); });
  // These two codes get words about the key family, and so must be caught before c.Failure takes
  // the rest.
  if (rc == SAR_KEYINFOTYPEERR || rc == SAR_KEYUSAGEERR)
    return ReportFailure(cli, "ObrAsymGenKey", rc,
                         "the container \"" + name + "\" holds keys of another family; a container "
                         "holds RSA or SM2 pairs, not both");
  if (rc != 0) return c.Failure("ObrAsymGenKey", rc, name);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("container", name)
        .Field("usage", UsageKey(usage)).Field("algorithm", alg.name).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: %s %s key pair generated in container \"%s\"\n", c.s.name.c_str(),
                 AlgorithmName(alg.id), UsageName(usage), name.c_str());
  }
  return kExitOk;
}

// Needs no RequireUser, unlike Gen and Import, as only the public key is read. The key from the
// token is encoded as DER here, and WriteExport does the output for both formats.
int Export(ContainerCommand& c, const std::string& name, Usage usage) {
  OBR_HANDLE h = 0;
  if (int st = c.Open(name, h)) return st;
  HandleCloser closer(c.s.main, h);
  der::PublicKey key;
  if (int st = ReadPublicKey(c, h, name, usage, key)) return st;
  const der::Bytes spki = der::SubjectPublicKeyInfo(key);
  // The lambda adds the fields that only this export has. The DER hex is included only when
  // neither -o nor --out names a file, as the key would otherwise appear nowhere but in that file.
  return WriteExport(c, name, usage, der::kPemPublicKey, spki, [&](Json& j) {
    j.Field("algorithm", KeyName(key));
    if (c.p.Value("-o").empty() && c.p.Value("--out").empty()) j.Field("der", ToHex(spki.data(), spki.size()));
  });
}

// The private key of a file: the first armoured private key block, or the whole file as DER.
int ReadPrivateKey(ContainerCommand& c, const std::string& file, der::PrivateKey& key) {
  // Ends with one DER buffer in both cases, so a single parser call judges PEM and DER input
  // alike. Failures are reported here, and the caller only passes the status on.
  Cli& cli = c.cli;
  SecretBytes bytes;
  std::string error;
  if (!ReadInput(file, bytes, error)) return ReportError(cli, c.command, error);
  const std::string shown = file == "-" ? "standard input" : file;
  // This variable shares its name with the namespace. der::X still finds the namespace, because
  // lookup before :: skips variables.
  SecretBytes der;
  if (der::LooksLikePem(bytes)) {
    std::vector<der::PemBlock> blocks;
    if (!der::PemDecode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &blocks))
      return ReportError(cli, c.command, shown + " holds broken PEM armour");
    std::string labels;
    // Blocks are taken in file order. In a file with "EC PARAMETERS" before "EC PRIVATE KEY", the
    // first only adds its label to the list and the second is used.
    for (der::PemBlock& b : blocks) {
      // A block with headers is treated as encrypted, whatever its label. Such a block ends the
      // search if it comes before a usable key; after one it is not looked at.
      if (b.label == der::kPemEncryptedPrivateKey || b.headers)
        return ReportError(cli, c.command,
                           shown + " holds an encrypted private key; decrypt it first "
                                   "(openssl pkey -in FILE -out PLAIN)");
      if (b.label == der::kPemPrivateKey || b.label == der::kPemRsaPrivateKey ||
          b.label == der::kPemEcPrivateKey || b.label == der::kPemSm2PrivateKey) {
        der = std::move(b.der);
        break;
      }
      labels += (labels.empty() ? "" : ", ") + b.label;
    }
    // Still empty means that no block had a private key label. The labels gathered on the way tell
    // the user what the file does hold, for example a certificate.
    if (der.empty())
      return ReportError(cli, c.command,
                         shown + " holds no private key" + (labels.empty() ? "" : " (it holds: " + labels + ")"));
  } else {
    der = std::move(bytes);
  }
  const der::Error e = der::ParsePrivateKey(der, &key);
  // DER has no label to tell encryption by, so for such files it is the parser that finds it. The
  // more specific errors come first, and what remains gets the general message.
  if (e == der::Error::kEncrypted)
    return ReportError(cli, c.command, shown + " holds an encrypted private key; decrypt it first");
  if (e == der::Error::kUnsupported)
    return ReportError(cli, c.command,
                       shown + " holds a key the token cannot take: only RSA and SM2 (curve "
                               "1.2.156.10197.1.301) private keys are imported");
  if (e != der::Error::kOk) return ReportError(cli, c.command, shown + " holds no private key that obr can read");
  return kExitOk;
}

// The types are compared first, so the fields read afterwards belong to the kind of key that both
// sides hold.
bool SamePublic(const der::PrivateKey& priv, const der::PublicKey& pub) {
  if (priv.type != pub.type) return false;
  if (pub.type == der::KeyType::kSm2) return priv.sm2.pub.x == pub.sm2.x && priv.sm2.pub.y == pub.sm2.y;
  // Drops leading zero bytes, since the same number may be padded on one side only: 00 01 00 01
  // and 01 00 01 are both 65537 and must compare equal. SM2 coordinates are compared above byte
  // for byte, length included.
  auto strip = [](const auto& v) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == 0) ++i;
    return der::Bytes(v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  };
  return strip(priv.rsa.n) == strip(pub.rsa.n) && strip(priv.rsa.e) == strip(pub.rsa.e);
}

// Reads and packs the key, stores it, then reads the public key back to compare. The file work
// comes first, so a key that cannot be read or packed fails before the container is opened or a
// PIN asked for.
int Import(ContainerCommand& c, const std::string& name, const std::string& file, Usage usage) {
  Cli& cli = c.cli;
  der::PrivateKey key;
  if (int st = ReadPrivateKey(c, file, key)) return st;
  ImportBlob blob;
  std::string why;
  if (!BuildImportBlob(key, usage == Usage::kSign, blob, why)) return ReportError(cli, c.command, why);
  OBR_HANDLE h = 0;
  if (int st = c.Open(name, h)) return st;
  HandleCloser closer(c.s.main, h);
  if (int st = c.RequireUser()) return st;
  // The bytes and envType come from the same BuildImportBlob call and belong together.
  const u32 rc = c.s.main->ObrImportAsymKey(h, blob.bytes.data(), static_cast<u32>(blob.bytes.size()),
                                            blob.envType);
  if (rc == SAR_KEYINFOTYPEERR || rc == SAR_KEYUSAGEERR)
    return ReportFailure(cli, "ObrImportAsymKey", rc,
                         "the container \"" + name + "\" holds keys of another family; a container "
                         "holds RSA or SM2 pairs, not both");
  if (rc != 0) return c.Failure("ObrImportAsymKey", rc, name);
  // The comparison comes after the import has succeeded, and nothing here removes the pair again.
  // A failure from this point on therefore does not mean that the container is as it was.
  der::PublicKey stored;
  if (int st = ReadPublicKey(c, h, name, usage, stored)) return st;
  if (!SamePublic(key, stored))
    return ReportError(cli, c.command, "the token's public key differs from the imported key's");
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("container", name)
        .Field("usage", UsageKey(usage)).Field("algorithm", KeyName(stored)).Field("imported", true)
        .EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: %s %s key pair imported into container \"%s\"\n", c.s.name.c_str(),
                 KeyName(stored).c_str(), UsageName(usage), name.c_str());
  }
  return kExitOk;
}

}  // namespace

// Usage errors are settled before OpenApp, so a wrong command line does not reach the token. The
// three subcommands then work on the one session in c.
int RunKey(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kOptions, p, error)) return UsageError(cli, error, kKeyUsage);
  if (p.help) return PrintUsage(cli, kKeyUsage);
  if (p.positional.empty()) return UsageError(cli, "say gen, export or import", kKeyUsage);
  const std::string sub = p.positional[0];
  // Counts the subcommand word too: export has 4 words, while gen and import add an algorithm or a
  // file as the fifth.
  std::size_t want = 0;
  if (sub == "export") want = 4;
  else if (sub == "gen" || sub == "import") want = 5;
  else return UsageError(cli, "unknown key command " + sub, kKeyUsage);
  if (p.positional.size() != want)
    return UsageError(cli,
                      sub == "gen"      ? "say PORT, APP, CONTAINER and rsa1024, rsa2048 or sm2"
                      : sub == "import" ? "say PORT, APP, CONTAINER and KEYFILE"
                                        : "say PORT, APP and CONTAINER",
                      kKeyUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[1], port)) return UsageError(cli, "PORT is 1..32", kKeyUsage);
  // Has no value until PairOption returns true, so it must not be read before that check.
  Usage usage;
  if (!PairOption(p, usage)) return UsageError(cli, "say --sign or --exchange, not both", kKeyUsage);
  // Stays null for export and import. Only the call to Gen dereferences it, and gen has by then
  // been refused if no name matched.
  const Algorithm* alg = nullptr;
  if (sub == "gen") {
    for (const Algorithm& a : kAlgorithms) {
      if (p.positional[4] == a.name) alg = &a;
    }
    if (alg == nullptr) return UsageError(cli, "the algorithm is rsa1024, rsa2048 or sm2", kKeyUsage);
  }
  // Standard input can be read only once, so it cannot supply both the key file and the PIN.
  if (sub == "import" && p.positional[4] == "-" && p.Value("--pin-file") == "-")
    return UsageError(cli, "the PIN and the key cannot both come from standard input", kKeyUsage);
  if (sub != "export" && (p.Has("--der") || p.Has("-o") || p.Has("--out")))
    return UsageError(cli, "-o and --der go with export", kKeyUsage);

  // Filled by position, with an empty session that OpenApp sets up on the next line.
  ContainerCommand c{cli, p, "obr key " + sub, {}};
  if (int st = OpenApp(cli, port, p.positional[2], c.s)) return st;
  const std::string& name = p.positional[3];
  if (sub == "gen") return Gen(c, name, *alg, usage);
  if (sub == "export") return Export(c, name, usage);
  return Import(c, name, p.positional[4], usage);
}

}  // namespace obr::cli
