// obr encrypt and obr decrypt: with a container's key pair (RSA PKCS #1 v1.5, SM2) or, with
// --alg, with a session key (session_crypt.cpp). SM2 ciphertext is written and read in the DER
// form OpenSSL uses, SEQUENCE {x, y, C3, C2}; --raw takes the main table's own C1 || C2 || C3.
#include <cstring>

#include "app_session.h"
#include "commands.h"
#include "crypt_io.h"
#include "der/formats.h"
#include "devices.h"
#include "json.h"
#include "key_pair.h"
#include "obrion/obr_driver.h"
#include "session_crypt.h"

namespace obr::cli {
namespace {

#define OBR_SESSION_KEY_HELP                                                                       \
  "With --alg the data goes through a session key instead, imported for this run only: SM4\n"     \
  "(16-byte key, on the token), DES (8), two-key (16) or three-key (24) triple DES (in the\n"     \
  "library).\n"                                                                                   \
  "  --alg sm4|des|tdes2|tdes3\n"                                                                 \
  "  --mode ecb|cbc        chaining (default cbc)\n"                                              \
  "  --padding pkcs5|none  PKCS #5/#7 padding to the block (default pkcs5)\n"                     \
  "  --iv HEX              the chaining value for cbc: 8 bytes (DES), 16 (SM4); default zero\n"   \
  "  --key-file FILE       the key as hexadecimal text; --key-hex HEX on the command line (for\n" \
  "                        tests); without either obr asks with echo off\n"

const char kEncryptUsage[] =
    "Usage: obr encrypt PORT APP CONTAINER [INPUT] [-o OUTPUT] [--sign] [--raw]\n"
    "       obr encrypt PORT APP --alg sm4|des|tdes2|tdes3 [INPUT] [-o OUTPUT] [KEY OPTIONS]\n"
    "\n"
    "Encrypts INPUT (default: standard input) to the public key of the exchange pair of\n"
    "CONTAINER in the application APP on the device on PORT (1..32), or of its signature pair\n"
    "with --sign, and writes the ciphertext to -o OUTPUT or standard output. RSA: PKCS #1 v1.5,\n"
    "at most the key's length less 11 bytes; SM2: DER SEQUENCE {x, y, C3, C2} as OpenSSL\n"
    "writes it, or with --raw C1 || C2 || C3. No PIN is needed.\n"
    "\n" OBR_SESSION_KEY_HELP;

const char kDecryptUsage[] =
    "Usage: obr decrypt PORT APP CONTAINER [INPUT] [-o OUTPUT] [--sign] [--raw] [--pin-file FILE]\n"
    "       obr decrypt PORT APP --alg sm4|des|tdes2|tdes3 [INPUT] [-o OUTPUT] [KEY OPTIONS]\n"
    "\n"
    "Decrypts INPUT (default: standard input) with the private key of the exchange pair of\n"
    "CONTAINER (--sign: the signature pair) and writes the plaintext to -o OUTPUT (created\n"
    "readable by its owner only) or standard output. RSA takes one block of the key's length;\n"
    "SM2 takes the DER form OpenSSL writes (`openssl pkeyutl -encrypt`), or with --raw\n"
    "C1 || C2 || C3. The private key needs the user PIN: obr asks for it with echo off, reads\n"
    "it from --pin-file FILE (\"-\": standard input), or with obr --gui asks the PIN dialog.\n"
    "\n" OBR_SESSION_KEY_HELP;

const std::vector<OptionDef> kPairOptions = {
    {"--sign", false}, {"--exchange", false}, {"--raw", false}, {"--pin-file", true},
};

std::vector<OptionDef> AllOptions() {
  std::vector<OptionDef> all = kPairOptions;
  all.insert(all.end(), kSessionOptions.begin(), kSessionOptions.end());
  all.push_back({"-o", true});
  all.push_back({"--out", true});
  return all;
}

// SM2 ciphertext between the main table's C1 (x, y) || C2 || C3 and the DER SEQUENCE.
der::Bytes Sm2ToDer(const SecretBytes& raw) {
  der::Sm2Ciphertext c;
  const std::size_t n = raw.size() - 96;
  std::memcpy(c.x.data(), raw.data(), 32);
  std::memcpy(c.y.data(), raw.data() + 32, 32);
  c.cipher.assign(raw.begin() + 64, raw.begin() + 64 + static_cast<std::ptrdiff_t>(n));
  std::memcpy(c.hash.data(), raw.data() + 64 + n, 32);
  return der::Sm2CiphertextToDer(c);
}

bool Sm2FromDer(const SecretBytes& in, SecretBytes& raw) {
  der::Sm2Ciphertext c;
  if (der::ParseSm2Ciphertext(der::View(in.data(), in.size()), &c) != der::Error::kOk) return false;
  raw.clear();
  raw.insert(raw.end(), c.x.begin(), c.x.end());
  raw.insert(raw.end(), c.y.begin(), c.y.end());
  raw.insert(raw.end(), c.cipher.begin(), c.cipher.end());
  raw.insert(raw.end(), c.hash.begin(), c.hash.end());
  return true;
}

int PairCrypt(Cli& cli, const ParsedArgs& p, bool encrypt, const char* usage) {
  const std::string command = std::string("obr ") + (encrypt ? "encrypt" : "decrypt");
  if (p.positional.size() < 3 || p.positional.size() > 4)
    return UsageError(cli, "say PORT, APP and CONTAINER (or --alg for a session key)", usage);
  u32 port = 0;
  if (!ParsePort(p.positional[0], port)) return UsageError(cli, "PORT is 1..32", usage);
  if (p.Has("--sign") && p.Has("--exchange")) return UsageError(cli, "say --sign or --exchange, not both", usage);
  if (encrypt && p.Has("--pin-file"))
    return UsageError(cli, "encrypt uses the public key and needs no PIN", usage);
  const std::string input = p.positional.size() == 4 ? p.positional[3] : "-";
  if (input == "-" && p.Value("--pin-file") == "-")
    return UsageError(cli, "the data and the PIN cannot both come from standard input", usage);

  KeyPair k(cli, p, command);
  if (int st = OpenKeyPair(cli, port, p.positional[1], p.positional[2], p.Has("--sign"), k)) return st;
  if (p.Has("--raw") && !k.sm2)
    return ReportError(cli, command, "the " + std::string(k.PairName()) + " pair of \"" + k.container +
                                         "\" is an RSA key: --raw belongs to SM2 ciphertext");
  SecretBytes data;
  if (int st = ReadData(cli, command, input, data)) return st;
  const std::size_t k8 = k.ModulusBytes();
  if (encrypt && !k.sm2 && data.size() + 11 > k8)
    return ReportError(cli, command, "the input is " + std::to_string(data.size()) + " bytes; " +
                                         k.AlgorithmName() + " encrypts at most " + std::to_string(k8 - 11));
  if (encrypt && k.sm2 && data.empty())
    return ReportError(cli, command, "the input is empty: SM2 encrypts 1 byte or more");
  if (!encrypt && !k.sm2 && data.size() != k8)
    return ReportError(cli, command, "the input is " + std::to_string(data.size()) + " bytes; a " +
                                         k.AlgorithmName() + " ciphertext is " + std::to_string(k8));
  if (!encrypt && k.sm2) {
    if (!p.Has("--raw")) {
      SecretBytes raw;
      if (!Sm2FromDer(data, raw))
        return ReportError(cli, command, "the input is not an SM2 ciphertext SEQUENCE {x, y, C3, C2}" +
                                             std::string(data.size() > 96 ? " (--raw takes C1 || C2 || C3)" : ""));
      data.swap(raw);
    } else if (data.size() < 97) {
      return ReportError(cli, command, "the input is " + std::to_string(data.size()) +
                                           " bytes; C1 || C2 || C3 has 97 or more");
    }
  }
  if (!encrypt) {
    if (int st = Login(cli, command, p.Value("--pin-file"), OBR_PIN_USER, k.s)) return st;
  }
  OBR_HANDLE h = 0;
  if (int st = KeyHandle(cli, k, !encrypt, h)) return st;
  SecretBytes out(encrypt ? (k.sm2 ? data.size() + 128 : k8) : data.size(), 0);
  u32 length = static_cast<u32>(out.size());
  const u8 none = 0;
  const u8* in = data.empty() ? &none : data.data();
  const u32 rc = encrypt ? k.s.main->ObrEncrypt(h, in, static_cast<u32>(data.size()), out.data(), &length,
                                               OBR_CRYPT_COMPLETE)
                         : k.s.main->ObrDecrypt(h, in, static_cast<u32>(data.size()), out.data(), &length,
                                               OBR_CRYPT_COMPLETE);
  const char* what = encrypt ? "ObrEncrypt" : "ObrDecrypt";
  if (!encrypt && (rc == RC_BAD_DATA || rc == SAR_FAIL))
    return ReportFailure(cli, what, rc, "the ciphertext does not open with this key (another key's, or damaged)");
  if (rc != 0) return ReportPortFailure(cli, what, rc, port);
  if (length > out.size()) return ReportError(cli, what, "the library reported more output than it had room for");
  out.resize(length);
  if (encrypt && k.sm2) {
    if (out.size() != data.size() + 96)
      return ReportError(cli, what, "the token gave an SM2 ciphertext of " + std::to_string(out.size()) +
                                        " bytes for " + std::to_string(data.size()));
    if (!p.Has("--raw")) {
      const der::Bytes encoded = Sm2ToDer(out);
      out.assign(encoded.begin(), encoded.end());
    }
  }
  Json j;
  j.BeginObject().Field("port", port).Field("app", k.s.name).Field("container", k.container)
      .Field("pair", k.PairName()).Field("algorithm", k.AlgorithmName()).Field("input", input);
  if (k.sm2) j.Field("format", p.Has("--raw") ? "raw" : "der");
  return WriteData(cli, p, command, j, out, !encrypt);
}

int Run(Cli& cli, const Args& args, bool encrypt) {
  const char* usage = encrypt ? kEncryptUsage : kDecryptUsage;
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, AllOptions(), p, error)) return UsageError(cli, error, usage);
  if (p.help) return PrintUsage(cli, usage);
  const bool session = p.Has("--alg");
  for (const OptionDef& o : session ? kPairOptions : kSessionOptions) {
    if (p.Has(o.name))
      return UsageError(cli, std::string(o.name) + (session ? " belongs to a container's key pair, not to --alg"
                                                             : " belongs to a session key (--alg)"),
                        usage);
  }
  if (session) return RunSessionCrypt(cli, p, encrypt, usage);
  return PairCrypt(cli, p, encrypt, usage);
}

}  // namespace

int RunEncrypt(Cli& cli, const Args& args) { return Run(cli, args, true); }
int RunDecrypt(Cli& cli, const Args& args) { return Run(cli, args, false); }

}  // namespace obr::cli
