// obr hash: a digest computed by the token on a port (ObrHashInit, ObrHash), fed in pieces. The
// main table's digest takes data in every call, the last piece included, so obr always holds one
// piece back for the finishing call.
#include <cerrno>
#include <cstring>

#include "app_session.h"
#include "commands.h"
#include "devices.h"
#include "json.h"
#include "progress.h"

namespace obr::cli {
namespace {

const char kHashUsage[] =
    "Usage: obr hash PORT sm3|sha1|sha256 [INPUT] [--text TEXT]\n"
    "\n"
    "The digest of INPUT (default: standard input; --text: the given text), computed by the\n"
    "token on PORT (1..32), printed as `DIGEST  INPUT`. The token digests only data that is\n"
    "there: an empty input is refused. Inputs above 64 KiB show their progress on standard\n"
    "error when it is a terminal.\n";

constexpr std::size_t kPiece = 64 * 1024;

struct HashAlg {
  const char* name;
  u32 id;
};
constexpr HashAlg kAlgs[] = {{"sm3", HASH_ALG_SM3}, {"sha1", HASH_ALG_SHA1}, {"sha256", HASH_ALG_SHA256}};

// The digest handle, closed on every way out.
struct HashHandle {
  const ObrFunctionList* main = nullptr;
  OBR_HANDLE h = 0;
  ~HashHandle() {
    if (h != 0) main->ObrCloseHandle(h);
  }
};

// Reads up to kPiece bytes into `piece`; false at a read error.
bool ReadPiece(std::FILE* f, SecretBytes& piece) {
  piece.resize(kPiece);
  const std::size_t n = std::fread(piece.data(), 1, piece.size(), f);
  piece.resize(n);
  return std::ferror(f) == 0;
}

}  // namespace

int RunHash(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--text", true}}, p, error)) return UsageError(cli, error, kHashUsage);
  if (p.help) return PrintUsage(cli, kHashUsage);
  if (p.positional.size() < 2 || p.positional.size() > 3)
    return UsageError(cli, "say PORT and the algorithm", kHashUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[0], port)) return UsageError(cli, "PORT is 1..32", kHashUsage);
  const HashAlg* alg = nullptr;
  for (const HashAlg& a : kAlgs) {
    if (p.positional[1] == a.name) alg = &a;
  }
  if (alg == nullptr) return UsageError(cli, "the algorithm is sm3, sha1 or sha256", kHashUsage);
  if (p.Has("--text") && p.positional.size() == 3)
    return UsageError(cli, "give INPUT or --text, not both", kHashUsage);
  const std::string command = std::string("obr hash ") + alg->name;
  const std::string input = p.positional.size() == 3 ? p.positional[2] : "-";

  // The data may be a secret of the user's: it passes only through wiping buffers.
  std::FILE* f = nullptr;
  u64 total = 0;
  SecretBytes piece, next;
  if (p.Has("--text")) {
    const std::string text = p.Value("--text");
    piece.assign(text.begin(), text.end());
  } else if (input == "-") {
    SetBinaryMode(stdin);
    f = stdin;
  } else if ((f = std::fopen(input.c_str(), "rb")) == nullptr) {
    return ReportError(cli, command, "cannot open " + input + ": " + std::strerror(errno));
  } else if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    total = size > 0 ? static_cast<u64>(size) : 0;
    std::rewind(f);
  }
  struct Closer {
    std::FILE* f;
    ~Closer() {
      if (f != nullptr && f != stdin) std::fclose(f);
    }
  } closer{f};
  const std::string shown = p.Has("--text") ? "\"" + p.Value("--text") + "\"" : input;
  if (f != nullptr && !ReadPiece(f, piece)) return ReportError(cli, command, "cannot read " + input);
  if (piece.empty())
    return ReportError(cli, command, "the input is empty: the token digests only data that is there");

  HashHandle hash;
  if (!Enumerate(cli, hash.main)) return kExitFailed;
  u32 rc = hash.main->ObrHashInit(port, alg->id, &hash.h);
  if (rc != 0) return ReportPortFailure(cli, "ObrHashInit", rc, port);
  u8 digest[64] = {};
  u32 length = sizeof digest;
  Progress bar(cli, "hashing " + input, total);
  u64 done = 0;
  for (;;) {
    // A piece is the last when nothing follows it.
    if (f != nullptr && !ReadPiece(f, next)) return ReportError(cli, command, "cannot read " + input);
    const bool last = next.empty();
    rc = hash.main->ObrHash(hash.h, digest, &length, piece.data(), static_cast<u32>(piece.size()),
                            last ? OBR_HASH_FINAL : OBR_HASH_UPDATE);
    if (rc != 0) return ReportPortFailure(cli, "ObrHash", rc, port);
    done += piece.size();
    bar.Update(done);
    if (last) break;
    piece.swap(next);
  }
  if (length == 0 || length > sizeof digest)
    return ReportError(cli, command, "the token answered a digest of " + std::to_string(length) + " bytes");
  const std::string hex = ToHex(digest, length);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Field("algorithm", alg->name).Field("input", shown)
        .Field("digest", hex).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s  %s\n", hex.c_str(), shown.c_str());
  }
  return kExitOk;
}

}  // namespace obr::cli
