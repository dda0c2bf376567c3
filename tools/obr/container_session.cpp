/*
 * Carries the steps that container commands share: logging in with the user PIN, listing and
 * opening containers, and reading and exporting public keys. ContainerCommand keeps the options p
 * and the session s, whose main table and app handle the library calls go through. Its methods
 * return an exit status, and callers treat any nonzero status as a failure already reported and
 * pass it on. Open first checks the name against the list from Names, ReadPublicKey turns the
 * library's blob into a der::PublicKey, and WriteExport sends encoded DER to a file, standard
 * output or a JSON document.
 */
#include "container_session.h"

#include <cstring>

#include "der/pem.h"
#include "devices.h"
#include "obrion/obr_driver.h"

namespace obr::cli {

const char* UsageName(Usage u) { return u == Usage::kSign ? "signature" : "exchange"; }
const char* UsageKey(Usage u) { return u == Usage::kSign ? "sign" : "exchange"; }

// Returns null for any other algorithm, so callers must test the result before printing it.
const char* AlgorithmName(u32 algId) {
  switch (algId) {
    case ASYM_ALG_RSA1024: return "RSA-1024";
    case ASYM_ALG_RSA2048: return "RSA-2048";
    case ASYM_ALG_ECC: return "SM2";
    default: return nullptr;
  }
}

// Logs in up front only if a PIN file was named; otherwise the command goes on without a login,
// and RequireUser or Call can ask for one later.
int ContainerCommand::Prepare() {
  if (p.Has("--pin-file")) return Login(cli, command, p.Value("--pin-file"), OBR_PIN_USER, s);
  return kExitOk;
}

int ContainerCommand::RequireUser() {
  if (s.userIn) return kExitOk;
  return Login(cli, command, p.Value("--pin-file"), OBR_PIN_USER, s);
}

// Tries the operation first and logs in only if the library asks for it, then runs it once more,
// so op must be fit to run twice. The return value tells only whether the login worked; the
// operation's own result is in rc, which the caller must still check.
int ContainerCommand::Call(const std::function<u32()>& op, u32& rc) {
  rc = op();
  if (!NeedsLogin(rc) || s.userIn) return kExitOk;
  if (int st = Login(cli, command, p.Value("--pin-file"), OBR_PIN_USER, s)) return st;
  rc = op();
  return kExitOk;
}

// Asks twice: a null buffer yields the size needed, then the list itself is fetched. The names
// come back to back, each ended by a zero byte, with an empty name closing the list.
int ContainerCommand::Names(std::vector<std::string>& names) {
  names.clear();
  u32 length = 0;
  u32 rc = s.main->ObrEnumContainer(s.app, nullptr, &length);
  if (rc != 0) return ReportPortFailure(cli, "ObrEnumContainer", rc, s.port);
  // The two spare zero bytes keep the list terminated even if the library leaves out the closing
  // zero.
  std::vector<char> list(length + 2, '\0');
  length = static_cast<u32>(list.size());
  rc = s.main->ObrEnumContainer(s.app, list.data(), &length);
  if (rc != 0) return ReportPortFailure(cli, "ObrEnumContainer", rc, s.port);
  // For the bytes A 0 B C 0 0, the walk takes "A" at 0 and "BC" at 2, then stops at the zero at 5.
  // Both the loop test and strnlen are bounded by the buffer.
  for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
    const std::size_t n = strnlen(list.data() + at, list.size() - at);
    names.emplace_back(list.data() + at, n);
    at += n + 1;
  }
  return kExitOk;
}

int ContainerCommand::Require(const std::string& name) {
  std::vector<std::string> names;
  if (int st = Names(names)) return st;
  for (const std::string& n : names) {
    if (n == name) return kExitOk;
  }
  return ReportError(cli, command, "there is no container \"" + name + "\" in " + s.name);
}

// Checking the list first lets a missing container be reported by name instead of by a library
// code. On success the caller owns h and must close it; HandleCloser can do that.
int ContainerCommand::Open(const std::string& name, OBR_HANDLE& h) {
  if (int st = Require(name)) return st;
  const u32 rc = s.main->ObrOpenContainer(s.app, name.c_str(), &h);
  if (rc != 0) return Failure("ObrOpenContainer", rc, name);
  return kExitOk;
}

// Gives codes that have a plain cause a sentence of their own and leaves the rest to
// ReportPortFailure.
int ContainerCommand::Failure(const std::string& what, u32 rc, const std::string& container) {
  if (rc == SAR_FILE_ALREADY_EXIST)
    return ReportFailure(cli, what, rc, "a container \"" + container + "\" already exists in " + s.name);
  if (rc == SAR_REACH_MAX_CONTAINER_COUNT)
    return ReportFailure(cli, what, rc, s.name + " holds as many containers as it can");
  if (NeedsLogin(rc)) return ReportFailure(cli, what, rc, "this needs the user PIN (--pin-file FILE)");
  return ReportPortFailure(cli, what, rc, s.port);
}

// With neither option the signature pair is meant. Giving both returns false, and usage should
// then be ignored.
bool PairOption(const ParsedArgs& p, Usage& usage) {
  usage = p.Has("--exchange") ? Usage::kExchange : Usage::kSign;
  return !(p.Has("--sign") && p.Has("--exchange"));
}

int WriteExport(ContainerCommand& c, const std::string& name, Usage usage, const char* label,
                der::View der, const std::function<void(Json&)>& fields) {
  Cli& cli = c.cli;
  const std::string out = c.p.Has("-o") ? c.p.Value("-o") : c.p.Value("--out");
  const SecretString pem = der::PemEncode(label, der);
  const std::string pemText(pem.data(), pem.size());
  auto document = [&](bool withPem) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("container", name)
        .Field("usage", UsageKey(usage));
    fields(j);
    if (withPem) {
      j.Field("pem", pemText);
    } else {
      j.Field("output", out);
    }
    j.EndObject().Print(cli.out);
  };
  // With --json and no output path the PEM text travels inside the document, and --der plays no
  // part. Otherwise the file is written first, and the document naming it follows only if that
  // succeeded.
  if (cli.json && out.empty()) {
    document(true);
    return kExitOk;
  }
  std::string error;
  const bool binary = c.p.Has("--der");
  if (binary && out.empty()) SetBinaryMode(cli.out);
  const bool written = binary ? WriteOutput(out, der.data(), der.size(), false, error)
                              : WriteOutput(out, pemText.data(), pemText.size(), false, error);
  if (!written) return ReportError(cli, c.command, error);
  if (cli.json) document(false);
  return kExitOk;
}

HandleCloser::~HandleCloser() {
  if (main_ != nullptr && h_ != 0) main_->ObrCloseHandle(h_);
}

namespace {
// Copies the bytes because p need not be aligned for a u32; the value is read in the host's byte
// order.
u32 Word(const u8* p) {
  u32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

int ReadPublicKey(ContainerCommand& c, OBR_HANDLE container, const std::string& name, Usage usage,
                  der::PublicKey& key) {
  u8 blob[OBR_PUBKEY_QUERY_LEN] = {};
  u32 length = sizeof blob;
  const u32 flag = usage == Usage::kSign ? OBR_KEY_SIGN_PUBLIC : OBR_KEY_EXCH_PUBLIC;
  const u32 rc = c.s.main->ObrReadPubKey(container, blob, &length, flag);
  if (rc == RC_KEY_NOT_FOUND || rc == SAR_KEYNOTFOUNTERR)
    return ReportFailure(c.cli, "ObrReadPubKey", rc,
                         "the container \"" + name + "\" holds no " + UsageName(usage) + " key pair");
  if (rc != 0) return c.Failure("ObrReadPubKey", rc, name);
  // Guards the reads that follow: the head must be complete before its two words are used, and the
  // length may not exceed the buffer.
  if (length < sizeof(PubKeyBlobHead) || length > sizeof blob)
    return ReportError(c.cli, c.command, "the library returned a malformed public key");
  const u32 alg = Word(blob), bits = Word(blob + 4);
  // The length must match the blob's own bit count. The exponent is at bytes 8 to 11 and the
  // modulus follows: 2048 bits make 256 bytes, 12 to 267. An exponent stored as 00 01 00 01 is
  // kept as 01 00 01.
  if ((alg == ASYM_ALG_RSA1024 || alg == ASYM_ALG_RSA2048) && length == OBR_PUBKEY_RSA_LEN(bits)) {
    key.type = der::KeyType::kRsa;
    key.rsa.e.assign(blob + 8, blob + 12);
    key.rsa.n.assign(blob + 12, blob + 12 + bits / 8);
    // The exponent's field is four bytes; its leading zeros go.
    while (!key.rsa.e.empty() && key.rsa.e.front() == 0) key.rsa.e.erase(key.rsa.e.begin());
    return kExitOk;
  }
  if (alg == ASYM_ALG_ECC && bits == 256 && length == OBR_PUBKEY_ECC_LEN(bits)) {
    key.type = der::KeyType::kSm2;
    std::memcpy(key.sm2.x.data(), blob + 8, der::kSm2Bytes);
    std::memcpy(key.sm2.y.data(), blob + 8 + der::kSm2Bytes, der::kSm2Bytes);
    return kExitOk;
  }
  return ReportError(c.cli, c.command,
                     "the container's " + std::string(UsageName(usage)) + " key is of a kind obr does not know");
}

}  // namespace obr::cli
