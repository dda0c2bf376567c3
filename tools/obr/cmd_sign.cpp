// obr sign and obr verify: signatures with a container's key pair. The token signs what it is
// given (ObrSign), so obr makes the digest: for RSA the DigestInfo of SHA-256 or SHA-1 of the
// data, for SM2 e = SM3(Z || M) with Z from the exported public key and the signer's identity.
// Signatures are what OpenSSL checks: RSA PKCS #1 v1.5 (`openssl dgst -sha256 -verify`), SM2 as
// r || s or, with --der, the SEQUENCE {r, s} of `openssl pkeyutl -verify -rawin -digest sm3`.
#include <array>
#include <cstring>

#include "app_session.h"
#include "commands.h"
#include "crypt_io.h"
#include "der/formats.h"
#include "devices.h"
#include "json.h"
#include "key_pair.h"
#include "obrion/obr_driver.h"
#include "soft_digest.h"

namespace obr::cli {
namespace {

const char kSignUsage[] =
    "Usage: obr sign PORT APP CONTAINER [INPUT] [-o OUTPUT] [OPTIONS]\n"
    "\n"
    "Signs INPUT (default: standard input) with the private key of the signature pair of\n"
    "CONTAINER in the application APP on the device on PORT (1..32), and writes the signature\n"
    "to -o OUTPUT or standard output. An RSA key signs the DigestInfo of the data's SHA-256\n"
    "(or SHA-1) digest with PKCS #1 v1.5 padding; an SM2 key signs SM3(Z || data), Z made\n"
    "from its public key and the signer's identity. The private key needs the user PIN: obr\n"
    "asks for it with echo off, reads it from --pin-file, or with obr --gui asks the PIN dialog.\n"
    "\n"
    "Options:\n"
    "  --hash sha256|sha1    RSA: the digest signed (default sha256); SM2 always uses sm3\n"
    "  --id TEXT             SM2: the signer's identity (default 1234567812345678)\n"
    "  --der                 SM2: the signature as DER SEQUENCE {r, s} (default: r || s, 64 bytes)\n"
    "  --exchange            use the exchange pair instead of the signature pair\n"
    "  --pin-file FILE       the user PIN on the first line of FILE (\"-\": standard input)\n"
    "  -o OUTPUT             the signature's file (default: standard output)\n";

const char kVerifyUsage[] =
    "Usage: obr verify PORT APP CONTAINER SIGNATURE [INPUT] [OPTIONS]\n"
    "\n"
    "Checks the signature in the file SIGNATURE over INPUT (default: standard input) with the\n"
    "public key of the signature pair of CONTAINER, as obr sign makes it. The exit status is\n"
    "0 for a valid signature and 1 for one that does not verify. No PIN is needed.\n"
    "\n"
    "Options:\n"
    "  --hash sha256|sha1    RSA: the digest that was signed (default sha256)\n"
    "  --id TEXT             SM2: the signer's identity (default 1234567812345678)\n"
    "  --der                 SM2: the signature is DER SEQUENCE {r, s} (default: r || s)\n"
    "  --exchange            use the exchange pair instead of the signature pair\n";

const std::vector<OptionDef> kOptions = {
    {"--hash", true}, {"--id", true},       {"--der", false}, {"--exchange", false},
    {"--pin-file", true}, {"-o", true},     {"--out", true},
};

// What was asked, checked against the key once the key is known.
struct SignRequest {
  bool sign = true;
  std::string command;
  u32 port = 0;
  std::string app, container, input, signature;
  DigestAlg hash = DigestAlg::Sha256;
  std::string id{kSm2DefaultId};
  bool der = false;
};

int ParseRequest(Cli& cli, const ParsedArgs& p, bool sign, SignRequest& r) {
  const char* usage = sign ? kSignUsage : kVerifyUsage;
  r.sign = sign;
  r.command = sign ? "obr sign" : "obr verify";
  const std::size_t min = sign ? 3 : 4;
  if (p.positional.size() < min || p.positional.size() > min + 1)
    return UsageError(cli, sign ? "say PORT, APP and CONTAINER" : "say PORT, APP, CONTAINER and SIGNATURE",
                      usage);
  if (!ParsePort(p.positional[0], r.port)) return UsageError(cli, "PORT is 1..32", usage);
  r.app = p.positional[1];
  r.container = p.positional[2];
  if (!sign) r.signature = p.positional[3];
  r.input = p.positional.size() > min ? p.positional[min] : "-";
  const std::string hash = p.Value("--hash", "sha256");
  if (hash == "sha1") r.hash = DigestAlg::Sha1;
  else if (hash == "sm3") r.hash = DigestAlg::Sm3;
  else if (hash != "sha256") return UsageError(cli, "--hash is sha256 or sha1 (sm3 for SM2)", usage);
  if (p.Has("--id")) r.id = p.Value("--id");
  if (r.id.size() > kSm2MaxIdLen)
    return UsageError(cli, "--id is at most " + std::to_string(kSm2MaxIdLen) + " bytes", usage);
  r.der = p.Has("--der");
  if (r.input == "-" && (p.Value("--pin-file") == "-" || r.signature == "-"))
    return UsageError(cli, "the data and the PIN or signature cannot both come from standard input", usage);
  return kExitOk;
}

// Options that belong to the other family are refused once the key's family is known.
int CheckFamily(Cli& cli, const ParsedArgs& p, const SignRequest& r, const KeyPair& k) {
  const std::string which = "the " + std::string(k.PairName()) + " pair of \"" + k.container +
                            "\" is " + (k.sm2 ? "an SM2" : "an RSA") + " key";
  if (k.sm2 && p.Has("--hash") && r.hash != DigestAlg::Sm3)
    return ReportError(cli, r.command, which + ", which signs over SM3: --hash " + DigestName(r.hash) +
                                           " belongs to RSA keys");
  if (!k.sm2 && r.hash == DigestAlg::Sm3)
    return ReportError(cli, r.command, which + ": --hash is sha256 or sha1");
  if (!k.sm2 && p.Has("--id"))
    return ReportError(cli, r.command, which + ": --id belongs to SM2 keys");
  if (!k.sm2 && r.der)
    return ReportError(cli, r.command, which + ": an RSA signature has no DER form; --der belongs to SM2 keys");
  return kExitOk;
}

der::DigestAlgorithm DerDigest(DigestAlg alg) {
  return alg == DigestAlg::Sha1 ? der::DigestAlgorithm::kSha1 : der::DigestAlgorithm::kSha256;
}

// What the token signs: the DigestInfo (RSA) or e (SM2).
int ToBeSigned(Cli& cli, const SignRequest& r, const KeyPair& k, const SecretBytes& data,
               std::vector<u8>& tbs) {
  if (k.sm2) {
    tbs.assign(kSm2FieldLen, 0);
    if (!Sm2MessageDigest(k.x, k.y, r.id, data.data(), data.size(), tbs.data()))
      return ReportError(cli, r.command, "the SM3 digest cannot be computed (libgcrypt is not usable)");
    return kExitOk;
  }
  u8 digest[kMaxDigestLen];
  if (!DigestOf(r.hash, data.data(), data.size(), digest))
    return ReportError(cli, r.command, "the digest cannot be computed (libgcrypt is not usable)");
  tbs = der::DigestInfo(DerDigest(r.hash), der::View(digest, DigestLength(r.hash)));
  return kExitOk;
}

void Describe(Json& j, const SignRequest& r, const KeyPair& k) {
  j.BeginObject().Field("port", r.port).Field("app", r.app).Field("container", r.container)
      .Field("pair", k.PairName()).Field("algorithm", k.AlgorithmName())
      .Field("hash", k.sm2 ? "sm3" : DigestName(r.hash));
  if (k.sm2) j.Field("id", r.id).Field("format", r.der ? "der" : "raw");
}

int Sign(Cli& cli, const ParsedArgs& p, const SignRequest& r) {
  KeyPair k(cli, p, r.command);
  if (int st = OpenKeyPair(cli, r.port, r.app, r.container, !p.Has("--exchange"), k)) return st;
  if (int st = CheckFamily(cli, p, r, k)) return st;
  SecretBytes data;
  if (int st = ReadData(cli, r.command, r.input, data)) return st;
  std::vector<u8> tbs;
  if (int st = ToBeSigned(cli, r, k, data, tbs)) return st;
  if (int st = Login(cli, r.command, p.Value("--pin-file"), OBR_PIN_USER, k.s)) return st;
  OBR_HANDLE h = 0;
  if (int st = KeyHandle(cli, k, true, h)) return st;
  u32 length = 0;
  u32 rc = k.s.main->ObrSign(h, tbs.data(), static_cast<u32>(tbs.size()), nullptr, &length);
  if (rc == 0 && (length == 0 || length > 512))
    return ReportError(cli, "ObrSign", "the library announced a signature of " + std::to_string(length) + " bytes");
  SecretBytes signature(length, 0);
  if (rc == 0) rc = k.s.main->ObrSign(h, tbs.data(), static_cast<u32>(tbs.size()), signature.data(), &length);
  if (rc != 0) return ReportPortFailure(cli, "ObrSign", rc, r.port);
  if (length > signature.size()) return ReportError(cli, "ObrSign", "the library wrote more than it announced");
  signature.resize(length);
  if (k.sm2 && r.der) {
    if (signature.size() != 2 * der::kSm2Bytes)
      return ReportError(cli, "ObrSign", "the token gave an SM2 signature of " + std::to_string(length) + " bytes");
    std::array<u8, 2 * der::kSm2Bytes> rs;
    std::memcpy(rs.data(), signature.data(), rs.size());
    const der::Bytes encoded = der::EcSignatureToDer(rs);
    signature.assign(encoded.begin(), encoded.end());
  }
  Json j;
  Describe(j, r, k);
  j.Field("input", r.input);
  return WriteData(cli, p, r.command, j, signature, false);
}

// The signature does not verify: said in words and with the code scripts look for.
int BadSignature(Cli& cli, const std::string& what, u32 rc, const std::string& why) {
  return ReportFailure(cli, what, rc, "the signature does not verify" + (why.empty() ? "" : ": " + why));
}

int Verify(Cli& cli, const ParsedArgs& p, const SignRequest& r) {
  KeyPair k(cli, p, r.command);
  if (int st = OpenKeyPair(cli, r.port, r.app, r.container, !p.Has("--exchange"), k)) return st;
  if (int st = CheckFamily(cli, p, r, k)) return st;
  std::vector<u8> signature;
  std::string error;
  if (!ReadInput(r.signature, signature, error)) return ReportError(cli, r.command, error);
  SecretBytes data;
  if (int st = ReadData(cli, r.command, r.input, data)) return st;
  std::vector<u8> tbs;
  if (int st = ToBeSigned(cli, r, k, data, tbs)) return st;
  OBR_HANDLE h = 0;
  if (int st = KeyHandle(cli, k, false, h)) return st;

  if (k.sm2) {
    std::array<u8, 2 * der::kSm2Bytes> rs{};
    if (r.der) {
      if (der::EcSignatureFromDer(der::View(signature), &rs) != der::Error::kOk)
        return BadSignature(cli, r.command, RC_SIGNATURE_INVALID,
                            "the file " + r.signature + " holds no DER SEQUENCE {r, s} of SM2");
    } else if (signature.size() != rs.size()) {
      return BadSignature(cli, r.command, RC_SIGNATURE_INVALID,
                          "an SM2 signature r || s has 64 bytes, the file " + r.signature + " " +
                              std::to_string(signature.size()) + (signature.size() > 64 && signature[0] == 0x30
                                                                        ? " (DER? give --der)" : ""));
    } else {
      std::memcpy(rs.data(), signature.data(), rs.size());
    }
    u32 length = static_cast<u32>(tbs.size());
    const u32 rc = k.s.main->ObrVerifySignature(h, rs.data(), static_cast<u32>(rs.size()), tbs.data(), &length);
    if (rc == SAR_FAIL || rc == RC_SIGNATURE_INVALID)
      return BadSignature(cli, "ObrVerifySignature", rc,
                          "it was not made over this data with this key and the identity \"" + r.id + "\"");
    if (rc != 0) return ReportPortFailure(cli, "ObrVerifySignature", rc, r.port);
  } else {
    if (signature.size() != k.ModulusBytes())
      return BadSignature(cli, r.command, RC_SIGNATURE_INVALID,
                          "the key's signatures have " + std::to_string(k.ModulusBytes()) + " bytes, the file " +
                              r.signature + " " + std::to_string(signature.size()));
    u8 opened[512] = {};
    u32 length = sizeof opened;
    const u32 rc = k.s.main->ObrVerifySignature(h, signature.data(), static_cast<u32>(signature.size()),
                                                opened, &length);
    if (rc == RC_SIGNATURE_INVALID || rc == RC_BAD_DATA)
      return BadSignature(cli, "ObrVerifySignature", rc, "it was not made with this key");
    if (rc != 0) return ReportPortFailure(cli, "ObrVerifySignature", rc, r.port);
    if (length > sizeof opened) return ReportError(cli, "ObrVerifySignature", "the library gave more than it had room for");
    if (length != tbs.size() || std::memcmp(opened, tbs.data(), length) != 0) {
      // Tell a signature over the other digest from one over other data.
      der::DigestAlgorithm alg;
      der::View digest;
      std::string why = "it was not made over this data";
      if (der::ParseDigestInfo(der::View(opened, length), &alg, &digest) == der::Error::kOk &&
          alg != DerDigest(r.hash))
        why = std::string("it is over a ") + (alg == der::DigestAlgorithm::kSha1 ? "SHA-1" : "SHA-256") +
              " digest (--hash " + (alg == der::DigestAlgorithm::kSha1 ? "sha1" : "sha256") + ")";
      return BadSignature(cli, r.command, RC_SIGNATURE_INVALID, why);
    }
  }
  if (cli.json) {
    Json j;
    Describe(j, r, k);
    j.Field("input", r.input).Field("signature", r.signature).Field("valid", true).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: the signature is valid (%s, %s%s)\n", r.signature.c_str(), k.AlgorithmName().c_str(),
                 k.sm2 ? "sm3" : DigestName(r.hash), k.sm2 ? (", identity \"" + r.id + "\"").c_str() : "");
  }
  return kExitOk;
}

int Run(Cli& cli, const Args& args, bool sign) {
  const char* usage = sign ? kSignUsage : kVerifyUsage;
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kOptions, p, error)) return UsageError(cli, error, usage);
  if (p.help) return PrintUsage(cli, usage);
  if (!sign && (p.Has("--pin-file") || p.Has("-o") || p.Has("--out")))
    return UsageError(cli, "verify needs no PIN and writes no output", usage);
  SignRequest r;
  if (int st = ParseRequest(cli, p, sign, r)) return st;
  return sign ? Sign(cli, p, r) : Verify(cli, p, r);
}

}  // namespace

int RunSign(Cli& cli, const Args& args) { return Run(cli, args, true); }
int RunVerify(Cli& cli, const Args& args) { return Run(cli, args, false); }

}  // namespace obr::cli
