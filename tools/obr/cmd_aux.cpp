// obr aux: the software cryptography of the aux table, computed on the host without a token.
#include <cstring>

#include "cli.h"
#include "commands.h"
#include "der/pem.h"
#include "json.h"
#include "key_input.h"
#include "obrion/obr_aux.h"
#include "spinner.h"

namespace obr::cli {
namespace {

// Offers the library's software cryptography as subcommands: digests, DES, RSA key generation,
// hexadecimal conversion and random bytes. RunAux picks the subcommand from the first argument and
// passes the rest to its Run function, which parses the options, fetches the aux table with
// cli.Aux() and reports the outcome. DES runs in steps that share a DesRequest: options, key,
// input, cipher, output; a nonzero status from a step ends the command. DES keys and data and the
// private RSA key are held in buffers that wipe themselves.
const char kAuxUsage[] =
    "Usage: obr aux SUBCOMMAND [ARGUMENTS]\n"
    "\n"
    "Software cryptography of the library's aux table, computed on this computer.\n"
    "\n"
    "  md5 [FILE...] [--text TEXT]     MD5 digest of each file ('-' or none: standard input)\n"
    "  sha1 [FILE...] [--text TEXT]    SHA-1 digest likewise\n"
    "  des encrypt|decrypt [OPTIONS]   DES or triple DES (see `obr aux des --help`)\n"
    "  rsa-gen BITS [OPTIONS]          generate an RSA key pair of 1024 or 2048 bits\n"
    "  tohex [FILE] [--upper]          bytes to hexadecimal text\n"
    "  fromhex [HEX] [--in FILE] [--out FILE]   hexadecimal text to bytes\n"
    "  random N [--out FILE]           N random bytes (1..1048576; never a zero byte)\n"
    "\n"
    "--json prints the results as JSON. Exit status: 0 success, 1 failure, 2 usage error.\n";

const char kDigestUsage[] =
    "Usage: obr aux md5|sha1 [FILE...] [--text TEXT]\n"
    "\n"
    "Prints the digest of each FILE as `DIGEST  FILE`, like md5sum. With no FILE, or for '-',\n"
    "the digest of standard input; --text hashes the given text itself.\n";

// The defaults named here (des, cbc, pkcs5) are the fallbacks in ParseDes, and the options are
// those of the table in RunDes, so a change to one needs the same change here.
const char kDesUsage[] =
    "Usage: obr aux des encrypt|decrypt [OPTIONS]\n"
    "\n"
    "Encrypts or decrypts with DES or triple DES in the library's software.\n"
    "\n"
    "  --alg des|tdes2|tdes3        single DES (8-byte key), two-key (16) or three-key (24)\n"
    "                               triple DES; default des\n"
    "  --mode ecb|cbc               chaining; default cbc\n"
    "  --padding pkcs5|iso|none     PKCS #5, 0x80 then zeros (ISO/IEC 9797-1 method 2), or\n"
    "                               none (whole 8-byte blocks only); default pkcs5. Decryption\n"
    "                               removes PKCS #5 padding and leaves iso padding in place.\n"
    "  --iv HEX                     the 8-byte chaining value for cbc; default all zero\n"
    "  --key-file FILE              the key as hexadecimal text in FILE\n"
    "  --key-hex HEX                the key on the command line (visible to other users of\n"
    "                               this computer: for tests and examples only)\n"
    "                               Without either, obr asks for the key with echo off.\n"
    "  --in FILE                    input (default: standard input)\n"
    "  --out FILE                   output (default: standard output)\n"
    "  --in-hex                     the input is hexadecimal text\n"
    "  --out-hex                    write the output as hexadecimal text\n";

const char kRsaUsage[] =
    "Usage: obr aux rsa-gen 1024|2048 [--public FILE] [--private FILE] [--format pem|der]\n"
    "\n"
    "Generates an RSA key pair (public exponent 65537) with the library's software, with a\n"
    "spinner on a terminal while it runs. The public key (PKCS #1 RSAPublicKey) goes to\n"
    "--public FILE or is printed; the private key (PKCS #1 RSAPrivateKey) is written only to\n"
    "--private FILE, created readable by its owner only. --format: pem (default) or der.\n";

const char kToHexUsage[] =
    "Usage: obr aux tohex [FILE] [--upper]\n"
    "\n"
    "Prints the bytes of FILE (default: standard input) as hexadecimal text, in lower case\n"
    "unless --upper is given.\n";

const char kFromHexUsage[] =
    "Usage: obr aux fromhex [HEX] [--in FILE] [--out FILE]\n"
    "\n"
    "Turns hexadecimal text (the argument, or the text of --in FILE or standard input) into\n"
    "bytes, written to --out FILE or standard output. Spaces and line ends are ignored.\n";

const char kRandomUsage[] =
    "Usage: obr aux random N [--out FILE]\n"
    "\n"
    "N (1..1048576) random bytes of the aux table's source, printed as hexadecimal text, or\n"
    "written as bytes to --out FILE. That source never yields a zero byte.\n";

// 1048576, the bound that RunAuxRandom gives to ParseU32. The number is also spelled out in two
// usage texts and in the error message.
constexpr u32 kMaxRandom = 1u << 20;

// ---- digests -----------------------------------------------------------------------------------

// Streams one input through a digest handle; false with words in `error`.
bool DigestStream(const ObrAuxFunctionList& aux, u32 alg, std::FILE* f, std::string& digest,
                  std::string& error, u32& rc) {
  ObrAuxHash* h = nullptr;
  rc = aux.ObrAuxHashInit(&h, alg);
  if (rc != 0) {
    error = "ObrAuxHashInit";
    return false;
  }
  // Reading in pieces of 65536 bytes keeps memory use constant for inputs of any size, and each
  // piece's length fits the u32 that the library takes.
  u8 buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    rc = aux.ObrAuxHashUpdate(h, buf, static_cast<u32>(n));
    if (rc != 0) {
      // The final call writes a digest that nobody wants here. The sink has the SHA-1 length, the
      // longer of the two, so it holds the result of either algorithm.
      u8 sink[OBR_AUX_SHA1_LEN];
      aux.ObrAuxHashFinal(h, sink);  // frees the handle
      error = "ObrAuxHashUpdate";
      return false;
    }
  }
  // fread returns 0 at the end of the input and on an error alike, and ferror tells them apart.
  // The answer is kept until after the final call, so that the handle is released in both cases.
  const bool readFailed = std::ferror(f) != 0;
  u8 out[OBR_AUX_SHA1_LEN] = {};
  rc = aux.ObrAuxHashFinal(h, out);
  if (rc != 0) {
    error = "ObrAuxHashFinal";
    return false;
  }
  if (readFailed) {
    // With rc at 0 a false result means that reading failed; any other rc is a library code.
    // RunDigest chooses its message by this.
    rc = 0;
    error = "read";
    return false;
  }
  // The buffer has room for 20 bytes, but MD5 fills only 16 of them, so the algorithm decides
  // whether 32 or 40 digits are shown.
  digest = ToHex(out, alg == OBR_AUX_HASH_MD5 ? OBR_AUX_MD5_LEN : OBR_AUX_SHA1_LEN);
  return true;
}

// Digests a text held in memory. The final call is made even when the update failed, because it
// frees the handle, and the first failing code is the one handed back in rc.
bool DigestBytes(const ObrAuxFunctionList& aux, u32 alg, const std::string& text,
                 std::string& digest, u32& rc) {
  ObrAuxHash* h = nullptr;
  if ((rc = aux.ObrAuxHashInit(&h, alg)) != 0) return false;
  u8 out[OBR_AUX_SHA1_LEN] = {};
  rc = aux.ObrAuxHashUpdate(h, reinterpret_cast<const u8*>(text.data()),
                            static_cast<u32>(text.size()));
  const u32 finalRc = aux.ObrAuxHashFinal(h, out);
  if (rc == 0) rc = finalRc;
  if (rc != 0) return false;
  digest = ToHex(out, alg == OBR_AUX_HASH_MD5 ? OBR_AUX_MD5_LEN : OBR_AUX_SHA1_LEN);
  return true;
}

// Shared by md5 and sha1, which differ only in alg. One unreadable input does not stop the others:
// the loop goes on, and the exit status becomes 1 at the end.
int RunDigest(Cli& cli, const Args& args, u32 alg) {
  const char* algName = alg == OBR_AUX_HASH_MD5 ? "md5" : "sha1";
  const std::string what = std::string("obr aux ") + algName;
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--text", true}}, p, error)) return UsageError(cli, error, kDigestUsage);
  if (p.help) return PrintUsage(cli, kDigestUsage);
  const ObrAuxFunctionList* aux = cli.Aux();
  if (aux == nullptr) return kExitFailed;

  // Every input gets a row, in the order given: its digest, or why there is none. A failure is
  // said on err at once and kept in its row, so that --json prints one document whatever fails.
  struct Row {
    std::string name, digest;
    bool failed = false;
    Failure failure;
  };
  std::vector<Row> rows;
  std::vector<std::string> files = p.positional;
  // The text makes the first row, and files named beside it still follow. Standard input is read
  // by default only when there is neither a text nor a file. A failure on the text ends the
  // command at once.
  if (p.Has("--text")) {
    std::string digest;
    u32 rc;
    if (!DigestBytes(*aux, alg, p.Value("--text"), digest, rc)) return ReportFailure(cli, what, rc);
    Row row;
    row.name = "\"" + p.Value("--text") + "\"";
    row.digest = digest;
    rows.push_back(std::move(row));
  } else if (files.empty()) {
    files.push_back("-");
  }
  for (const std::string& name : files) {
    Row row;
    row.name = name;
    const bool isStdin = name == "-";
    // Standard input is the preset, and only a real file name replaces it. That is why fclose
    // below is skipped for "-".
    std::FILE* f = stdin;
    if (isStdin) {
      // Without binary mode a platform that translates line ends would change the bytes, and with
      // them the digest.
      SetBinaryMode(stdin);
    } else if ((f = std::fopen(name.c_str(), "rb")) == nullptr) {
      row.failure = WordsFailure(what, "cannot open " + name + ": " + std::strerror(errno));
      row.failed = true;
    }
    if (!row.failed) {
      u32 rc = 0;
      row.failed = !DigestStream(*aux, alg, f, row.digest, error, rc);
      if (!isStdin) std::fclose(f);
      if (row.failed) {
        // On a library failure error holds the name of the call that failed, so the message reads
        // like "ObrAuxHashUpdate (a.bin)".
        row.failure = rc != 0 ? CodeFailure(error + " (" + name + ")", rc)
                              : WordsFailure(what, "cannot read " + name);
      }
    }
    if (row.failed) SayFailure(cli, row.failure);
    rows.push_back(std::move(row));
  }
  const Row* firstFailure = nullptr;
  // Walking backwards and overwriting leaves the earliest failure: with rows good, bad, good, bad
  // the pointer ends on the second. It points into rows, which must not grow after this.
  for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
    if (r->failed) firstFailure = &*r;
  }
  if (cli.json) {
    Json j;
    j.BeginObject().Field("algorithm", algName).Key("digests").BeginArray();
    for (const Row& r : rows) {
      j.BeginObject().Field("input", r.name);
      if (r.failed) {
        WriteFailure(j.Key("error"), r.failure);
      } else {
        j.Field("digest", r.digest);
      }
      j.EndObject();
    }
    j.EndArray();
    // The first failure also stands where every failed command puts it.
    if (firstFailure != nullptr) WriteFailure(j.Key("error"), firstFailure->failure);
    j.EndObject().Print(cli.out);
  } else {
    // Failed rows are skipped because their message already went to err in the loop above, so the
    // output holds nothing but digest lines.
    for (const Row& r : rows) {
      if (!r.failed) std::fprintf(cli.out, "%s  %s\n", r.digest.c_str(), r.name.c_str());
    }
  }
  return firstFailure != nullptr ? kExitFailed : kExitOk;
}

// ---- DES ---------------------------------------------------------------------------------------

struct DesNames {
  const char* name;
  u8 value;
  std::size_t keyLength;
};
// The third column is the key length in bytes: 8, 16 or 24, which is 16, 32 or 48 hexadecimal
// digits. DesRequest keeps a pointer to one of these rows.
constexpr DesNames kDesAlgs[] = {{"des", OBR_AUX_DES_SINGLE, 8},
                                 {"tdes2", OBR_AUX_DES_TDES2, 16},
                                 {"tdes3", OBR_AUX_DES_TDES3, 24}};

// The results of the aux DES operations, whose small negative values mean something of their own.
int ReportDesFailure(Cli& cli, const std::string& what, u32 rc) {
  // The first two codes get their names here, since their meaning belongs to these operations
  // alone. The RC_ codes keep their general name and only get words that fit DES.
  switch (rc) {
    case OBR_AUX_DES_BAD_KEY:
      return ReportFailureAs(cli, what, rc, "OBR_AUX_DES_BAD_KEY",
                             "the key object is missing or names no DES algorithm");
    case OBR_AUX_DES_BAD_LENGTH:
      return ReportFailureAs(cli, what, rc, "OBR_AUX_DES_BAD_LENGTH",
                             "the input is not a whole number of 8-byte blocks");
    case RC_BAD_DATA_LENGTH:
      return ReportFailure(cli, what, rc,
                           "without padding the input must be a whole number of 8-byte blocks");
    case RC_BAD_DATA:
      return ReportFailure(cli, what, rc,
                           "the padding after decryption is wrong: wrong key, mode or padding, "
                           "or damaged input");
    default:
      return ReportFailure(cli, what, rc);
  }
}

// What `obr aux des` was asked to do. The key is not here: it is read (from its file, from the
// command line or from the terminal) straight into the wiping buffer that goes to the cipher.
struct DesRequest {
  bool encrypt = true;
  std::string what;  // "obr aux des encrypt"
  // Set by ParseDes, and not null once that has returned 0. ReadDesKey, CryptDes and WriteDes use
  // it without a check of their own.
  const DesNames* alg = nullptr;
  std::string mode, padding;
  // The library's value for the name in padding. ParseDes sets the two together; CryptDes uses
  // this one and the JSON output shows the name.
  u8 padValue = OBR_AUX_PAD_PKCS5;
  // Stays all zero when --iv is not given, which is the default that the usage text promises for
  // cbc.
  u8 iv[8] = {};
  std::string in, out;
  bool inHex = false, outHex = false;
};

// Parses the options; 0, or the usage status after the error was reported.
int ParseDes(Cli& cli, const ParsedArgs& p, DesRequest& r) {
  if (p.positional.size() != 1 || (p.positional[0] != "encrypt" && p.positional[0] != "decrypt"))
    return UsageError(cli, "say encrypt or decrypt", kDesUsage);
  r.encrypt = p.positional[0] == "encrypt";
  r.what = "obr aux des " + p.positional[0];
  for (const DesNames& a : kDesAlgs) {
    if (p.Value("--alg", "des") == a.name) r.alg = &a;
  }
  // Can only happen when --alg was given, because the fallback "des" matches the first row. The
  // message can therefore quote the option's value.
  if (r.alg == nullptr) return UsageError(cli, "unknown --alg " + p.Value("--alg"), kDesUsage);
  r.mode = p.Value("--mode", "cbc");
  if (r.mode != "ecb" && r.mode != "cbc") return UsageError(cli, "unknown --mode " + r.mode, kDesUsage);
  r.padding = p.Value("--padding", "pkcs5");
  if (r.padding == "pkcs5") {
    r.padValue = OBR_AUX_PAD_PKCS5;
  } else if (r.padding == "none") {
    r.padValue = OBR_AUX_PAD_NONE;
  } else if (r.padding == "iso") {
    r.padValue = OBR_AUX_PAD_ISO;
  } else {
    return UsageError(cli, "unknown --padding " + r.padding, kDesUsage);
  }
  if (p.Has("--iv")) {
    // ECB has no chaining value, so an --iv there is refused instead of being dropped without a
    // word.
    if (r.mode != "cbc") return UsageError(cli, "--iv belongs to --mode cbc", kDesUsage);
    SecretBytes iv;
    // ParseHex accepts spaces and colons between byte pairs, so the check is on the decoded size:
    // 16 digits make the 8 bytes that the copy below takes.
    if (!ParseHex(p.Value("--iv"), iv) || iv.size() != sizeof r.iv)
      return UsageError(cli, "--iv needs 16 hexadecimal digits", kDesUsage);
    std::memcpy(r.iv, iv.data(), sizeof r.iv);
  }
  r.in = p.Value("--in");
  r.out = p.Value("--out");
  r.inHex = p.Has("--in-hex");
  r.outHex = p.Has("--out-hex");
  return kExitOk;
}

// The key: from a file, from the command line on explicit request, or asked for. 0, or the exit
// status after the failure was reported.
int ReadDesKey(Cli& cli, const ParsedArgs& p, const DesRequest& r, SecretBytes& key) {
  const DesNames& alg = *r.alg;
  // The key length from the table goes along with the request, since CryptDes counts on a key of
  // just that size. The usage text is there for errors in the key options.
  return ReadKey(cli, p, {r.what, alg.name, std::string("DES key for ") + alg.name, alg.keyLength, kDesUsage},
                 key);
}

// Reads the input (hexadecimal text with --in-hex); 0, or the status after the report.
int ReadDesInput(Cli& cli, const DesRequest& r, SecretBytes& input) {
  std::string error;
  if (!ReadInput(r.in, input, error)) return ReportError(cli, r.what, error);
  if (r.inHex) {
    SecretBytes bytes;
    // Decodes into a second buffer, since the text is still being read. After the swap input holds
    // the bytes, and the hexadecimal text is wiped when bytes goes out of scope.
    if (!ParseHex(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()),
                  bytes)) {
      return ReportError(cli, r.what, "the input is not hexadecimal text");
    }
    input.swap(bytes);
  }
  // Keeps the lengths in CryptDes within 32 bits: the largest input plus the 8 spare bytes is
  // 0x7FFFFFF8, so neither the cast nor inLen + 8 can wrap.
  if (input.size() > 0x7FFFFFF0u) return ReportError(cli, r.what, "the input is too large");
  return kExitOk;
}

// Runs the cipher over `input` into `output`; 0, or the status after the report.
int CryptDes(Cli& cli, const ObrAuxFunctionList& aux, const DesRequest& r, const SecretBytes& key,
             const SecretBytes& input, SecretBytes& output) {
  // The object holds a copy of the key, so it sits in a wrapper that wipes it on every way out of
  // this function.
  Wiped<SymKeyObject> ko;
  // The copy takes the size of key while the length field below takes the table's value, so the
  // two must be equal.
  std::memcpy(ko.value.m_pu1Key, key.data(), key.size());
  ko.value.m_u1KeyLen = static_cast<u8>(r.alg->keyLength);
  ko.value.m_u1AlgId = r.alg->value;
  std::memcpy(ko.value.m_pu1Iv, r.iv, sizeof r.iv);
  ko.value.m_u1ChainMode = r.mode == "cbc" ? OBR_AUX_CHAIN_CBC : 0;
  ko.value.m_u1Padding = r.padValue;

  const u32 inLen = static_cast<u32>(input.size());
  u32 outLen = 0;
  u32 rc;
  if (r.encrypt) {
    // The library tells an upper bound first; the answer is checked against it before use.
    rc = aux.ObrAuxDesEncrypt(&ko.value, input.data(), inLen, nullptr, &outLen, 1);
    if (rc == 0) {
      const u32 bound = outLen;
      // Padding adds at most one 8-byte block. Five bytes with PKCS #5 give 8, and eight bytes
      // give 16, the upper edge of inLen + 8.
      if (bound < inLen || bound > inLen + 8)
        return ReportError(cli, r.what, "the library announced an impossible output length");
      output.assign(bound, 0);
      // outLen goes in as the room in the buffer and comes back as the bytes written, so it is set
      // again before the second call.
      outLen = bound;
      rc = aux.ObrAuxDesEncrypt(&ko.value, input.data(), inLen, output.data(), &outLen, 1);
      if (rc == 0 && outLen > bound)
        return ReportError(cli, r.what, "the library reported more output than it announced");
    }
  } else {
    // Decryption needs no question about the size, because the plain text is not longer than the
    // input. The 8 spare bytes also give an empty input a buffer that is not empty.
    output.assign(input.size() + 8, 0);
    outLen = static_cast<u32>(output.size());
    rc = aux.ObrAuxDesDecrypt(&ko.value, input.data(), inLen, output.data(), &outLen, 1);
    if (rc == 0 && outLen > inLen) {
      return ReportError(cli, r.what,
                         "the padding after decryption is wrong: wrong key or damaged input");
    }
    // A PKCS #5 block always adds 1..8 bytes; anything else means the padding was not ours.
    if (rc == 0 && r.padValue == OBR_AUX_PAD_PKCS5 && (inLen - outLen < 1 || inLen - outLen > 8))
      return ReportDesFailure(cli, r.what, RC_BAD_DATA);
  }
  if (rc != 0) return ReportDesFailure(cli, r.what, rc);
  // Cuts the buffer down from its reserved size to the bytes really produced. For 16 bytes of
  // input that hold 11 bytes of text and 5 of PKCS #5 padding, 11 remain.
  output.resize(outLen);
  return kExitOk;
}

// Prints or writes the result; the document and the text hold decrypted data, so both are
// built in wiping strings.
int WriteDes(Cli& cli, const DesRequest& r, const SecretBytes& output) {
  const bool toStdout = r.out.empty() || r.out == "-";
  if (cli.json) {
    Json j;
    j.BeginObject().Field("operation", r.encrypt ? "encrypt" : "decrypt")
        .Field("algorithm", r.alg->name).Field("mode", r.mode).Field("padding", r.padding)
        .Field("length", static_cast<u32>(output.size()));
    if (toStdout) {
      // In a JSON document the result is always hexadecimal text, whether or not --out-hex was
      // given, since raw bytes have no place in a JSON string.
      j.Field("hex", ToSecretHex(output.data(), output.size())).EndObject().Print(cli.out);
      return kExitOk;
    }
    j.Field("file", r.out).EndObject().Print(cli.out);
  }
  std::string error;
  // Decrypted text is the user's secret as much as the key: the file is the owner's only.
  bool ok;
  if (r.outHex) {
    // The line end is added inside the wiping string, so no ordinary copy of decrypted text arises
    // on the way to the output.
    SecretString hex = ToSecretHex(output.data(), output.size());
    hex += '\n';
    ok = WriteOutput(r.out, hex, !r.encrypt, error);
  } else {
    ok = WriteOutput(r.out, output, !r.encrypt, error);
  }
  return ok ? kExitOk : ReportError(cli, r.what, error);
}

// Options are checked first, so that a mistake in them shows before a key is asked for. The
// library is needed only for the cipher step and is fetched after key and input have been read.
int RunDes(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  const std::vector<OptionDef> options = {
      {"--alg", true},     {"--mode", true}, {"--padding", true}, {"--iv", true},
      {"--key-file", true}, {"--key-hex", true}, {"--in", true}, {"--out", true},
      {"--in-hex", false}, {"--out-hex", false}};
  if (!ParseArgs(args, options, p, error)) return UsageError(cli, error, kDesUsage);
  if (p.help) return PrintUsage(cli, kDesUsage);
  DesRequest r;
  if (const int status = ParseDes(cli, p, r)) return status;
  SecretBytes key, input, output;
  if (const int status = ReadDesKey(cli, p, r, key)) return status;
  if (const int status = ReadDesInput(cli, r, input)) return status;
  const ObrAuxFunctionList* aux = cli.Aux();
  if (aux == nullptr) return kExitFailed;
  if (const int status = CryptDes(cli, *aux, r, key, input, output)) return status;
  return WriteDes(cli, r, output);
}

// ---- RSA ---------------------------------------------------------------------------------------

// Length of the DER element (tag, length and contents) at data[0], or 0 when it is not a
// well-formed SEQUENCE within `size` bytes.
std::size_t DerSequenceLength(const u8* data, std::size_t size) {
  // Works out header plus contents. 30 82 04 A4 has two length bytes, so the header is 4, the
  // contents are 0x04A4 = 1188 bytes and the result is 1192. A length byte below 0x80, as in 30
  // 0A, is the length itself and gives 12.
  if (size < 2 || data[0] != 0x30) return 0;
  std::size_t header = 2, length = data[1];
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    // A count of 0 is the indefinite form, which DER does not allow. Three length bytes reach
    // 16777215, far more than the buffer used here, and cannot overflow the sum.
    if (count == 0 || count > 3 || size < 2 + count) return 0;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | data[2 + i];
    header += count;
  }
  // Compares by subtraction: header is at most size at this point, so the difference cannot wrap,
  // and contents that run past the buffer are refused.
  if (length > size - header) return 0;
  return header + length;
}

// Armour for either key; the PEM text is built in wiping containers, the private key too.
SecretBytes Pem(const char* label, const u8* der, std::size_t length) {
  // Returns the text as bytes, so that PEM and DER have the same type and go through the same
  // output call.
  const SecretString text = der::PemEncode(label, der::View(der, length));
  return SecretBytes(text.begin(), text.end());
}

// Generates the pair, finds where the two keys lie in the one buffer, and writes the private key
// before the public one. Without --private the private key is not output at all and is wiped with
// the buffer.
int RunRsaGen(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--public", true}, {"--private", true}, {"--format", true}}, p, error))
    return UsageError(cli, error, kRsaUsage);
  if (p.help) return PrintUsage(cli, kRsaUsage);
  if (p.positional.size() != 1 || (p.positional[0] != "1024" && p.positional[0] != "2048"))
    return UsageError(cli, "say 1024 or 2048 bits", kRsaUsage);
  const std::string format = p.Value("--format", "pem");
  if (format != "pem" && format != "der") return UsageError(cli, "unknown --format " + format, kRsaUsage);
  const bool bits2048 = p.positional[0] == "2048";
  const ObrAuxFunctionList* aux = cli.Aux();
  if (aux == nullptr) return kExitFailed;

  // Both DER forms in one call: the public key first, the private key right behind it.
  SecretBytes buffer(8192, 0);
  u32 length = 0;
  const u32 flags = (bits2048 ? OBR_AUX_RSA_2048 : OBR_AUX_RSA_1024) | OBR_AUX_RSA_DER_PUB |
                    OBR_AUX_RSA_DER_PRIV;
  const u32 rc = RunWithSpinner(cli, "generating a " + p.positional[0] + "-bit RSA key pair",
                                [&] { return aux->ObrAuxRsaGenKeyPair(buffer.data(), &length, flags); });
  if (rc != 0) return ReportFailure(cli, "ObrAuxRsaGenKeyPair", rc);
  // The library gives no separate length for the public key, so its own DER header tells where it
  // ends and the private key begins. Zero bytes left by a call that wrote nothing fail the test
  // for a SEQUENCE.
  const std::size_t pubLen = DerSequenceLength(buffer.data(), buffer.size());
  const std::size_t privLen =
      pubLen == 0 ? 0 : DerSequenceLength(buffer.data() + pubLen, buffer.size() - pubLen);
  // The reported length is that of the private form, or of both forms together.
  if (pubLen == 0 || privLen == 0 || (length != privLen && length != pubLen + privLen))
    return ReportError(cli, "obr aux rsa-gen", "the library returned a malformed key");
  const u8* pub = buffer.data();
  const u8* priv = buffer.data() + pubLen;
  const bool pem = format == "pem";
  const SecretBytes pubOut = pem ? Pem("RSA PUBLIC KEY", pub, pubLen) : SecretBytes(pub, pub + pubLen);
  int status = kExitOk;
  if (p.Has("--private")) {
    const SecretBytes privOut =
        pem ? Pem("RSA PRIVATE KEY", priv, privLen) : SecretBytes(priv, priv + privLen);
    // The true creates the file readable by its owner only; the public key further down is written
    // with false.
    if (!WriteOutput(p.Value("--private"), privOut, true, error))
      status = ReportError(cli, "obr aux rsa-gen", error);
  }
  // If the private key could not be stored, the command stops here, so no public key is left
  // behind or printed without its private half.
  if (status != kExitOk) return status;
  if (p.Has("--public") && !WriteOutput(p.Value("--public"), pubOut, false, error))
    return ReportError(cli, "obr aux rsa-gen", error);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("bits", bits2048 ? 2048u : 1024u).Field("format", format);
    if (p.Has("--public")) j.Field("public_file", p.Value("--public"));
    if (p.Has("--private")) j.Field("private_file", p.Value("--private"));
    // JSON cannot carry raw bytes, so the DER form appears as hexadecimal digits, while PEM is
    // already text and goes in as it is.
    j.Field("public_key", pem ? std::string(pubOut.begin(), pubOut.end())
                              : ToHex(pubOut.data(), pubOut.size()));
    j.EndObject().Print(cli.out);
    return kExitOk;
  }
  if (!p.Has("--public") && !WriteOutput("-", pubOut, false, error))
    return ReportError(cli, "obr aux rsa-gen", error);
  return kExitOk;
}

// ---- hexadecimal and random --------------------------------------------------------------------

int RunToHex(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--upper", false}}, p, error)) return UsageError(cli, error, kToHexUsage);
  if (p.help) return PrintUsage(cli, kToHexUsage);
  if (p.positional.size() > 1) return UsageError(cli, "one input at most", kToHexUsage);
  std::vector<u8> input;
  if (!ReadInput(p.positional.empty() ? "-" : p.positional[0], input, error))
    return ReportError(cli, "obr aux tohex", error);
  const ObrAuxFunctionList* aux = cli.Aux();
  if (aux == nullptr) return kExitFailed;
  // In pieces, so the text buffer stays small whatever the input.
  constexpr std::size_t kPiece = 32768;
  std::string text;
  // Two digits for each of the 32768 bytes and one place for the NUL that strlen below depends on.
  std::vector<char> piece(kPiece * 2 + 1);
  for (std::size_t off = 0; off < input.size(); off += kPiece) {
    const u32 count = static_cast<u32>(std::min(kPiece, input.size() - off));
    // Clears the digits of the piece before. A shorter last piece could otherwise be followed by
    // old digits, and strlen would count them too.
    std::fill(piece.begin(), piece.end(), '\0');
    const int32_t written =
        aux->ObrAuxBytesToHex(piece.data(), input.data() + off, count, p.Has("--upper") ? 0 : 1);
    // Both the returned count and the length of the text must be twice the input: the last piece
    // of a 40000-byte input has 7232 bytes and must give 14464 digits.
    if (written != static_cast<int32_t>(2 * count) || std::strlen(piece.data()) != 2 * count)
      return ReportError(cli, "ObrAuxBytesToHex", "the conversion failed");
    text.append(piece.data(), 2 * count);
  }
  if (cli.json) {
    Json j;
    j.BeginObject().Field("length", static_cast<u32>(input.size())).Field("hex", text).EndObject();
    j.Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s\n", text.c_str());
  }
  return kExitOk;
}

int RunFromHex(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--in", true}, {"--out", true}}, p, error))
    return UsageError(cli, error, kFromHexUsage);
  if (p.help) return PrintUsage(cli, kFromHexUsage);
  // The text may come from the argument or from --in, but not from both. With neither, the empty
  // name makes ReadInput take standard input.
  if (p.positional.size() > 1 || (p.positional.size() == 1 && p.Has("--in")))
    return UsageError(cli, "give the text once: as an argument or with --in", kFromHexUsage);
  std::string raw;
  if (p.positional.size() == 1) {
    raw = p.positional[0];
  } else {
    std::vector<u8> input;
    if (!ReadInput(p.Value("--in"), input, error)) return ReportError(cli, "obr aux fromhex", error);
    raw.assign(input.begin(), input.end());
  }
  std::string text;
  for (char c : raw) {
    // White space is dropped wherever it stands, even inside a byte pair: "0a 1 B" becomes "0a1B".
    // Other characters, colons too, stay in and are left to the library to judge.
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') text += c;
  }
  if (text.size() % 2 != 0)
    return ReportError(cli, "obr aux fromhex", "an odd number of hexadecimal digits");
  if (text.size() > 0xFFFFFFF0u) return ReportError(cli, "obr aux fromhex", "the text is too long");
  const ObrAuxFunctionList* aux = cli.Aux();
  if (aux == nullptr) return kExitFailed;
  std::vector<u8> bytes(text.size() / 2 + 1, 0);
  // Empty text gives 0 bytes without a call to the library, and an empty output is then written as
  // a success.
  const int32_t n = text.empty() ? 0
                                 : aux->ObrAuxHexToBytes(bytes.data(), text.data(),
                                                         static_cast<u32>(text.size()));
  if (n == -1) return ReportError(cli, "obr aux fromhex", "a character is not a hexadecimal digit");
  // Other than -1 the result must be the number of bytes, half the digits: "0a1B" gives 2. The
  // extra byte reserved above is cut off below.
  if (n != static_cast<int32_t>(text.size() / 2))
    return ReportError(cli, "ObrAuxHexToBytes", "the conversion failed");
  bytes.resize(static_cast<std::size_t>(n));
  if (cli.json) {
    Json j;
    j.BeginObject().Field("length", static_cast<u32>(bytes.size()))
        .Field("hex", ToHex(bytes.data(), bytes.size())).EndObject();
    j.Print(cli.out);
    return kExitOk;
  }
  if (!WriteOutput(p.Value("--out"), bytes, false, error))
    return ReportError(cli, "obr aux fromhex", error);
  return kExitOk;
}

int RunAuxRandom(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--out", true}}, p, error)) return UsageError(cli, error, kRandomUsage);
  if (p.help) return PrintUsage(cli, kRandomUsage);
  u32 count = 0;
  if (p.positional.size() != 1 || !ParseU32(p.positional[0], count, 1, kMaxRandom))
    return UsageError(cli, "say how many bytes: 1..1048576", kRandomUsage);
  const ObrAuxFunctionList* aux = cli.Aux();
  if (aux == nullptr) return kExitFailed;
  std::vector<u8> bytes(count, 0);
  aux->ObrAuxGenRandom(bytes.data(), count);
  // Raw bytes go to a named file only. With --out - the result is printed as hexadecimal text,
  // just as without the option.
  if (p.Has("--out") && p.Value("--out") != "-") {
    if (!WriteOutput(p.Value("--out"), bytes, false, error))
      return ReportError(cli, "obr aux random", error);
    if (cli.json) {
      Json j;
      j.BeginObject().Field("length", count).Field("file", p.Value("--out")).EndObject();
      j.Print(cli.out);
    }
    return kExitOk;
  }
  const std::string hex = ToHex(bytes.data(), bytes.size());
  if (cli.json) {
    Json j;
    j.BeginObject().Field("length", count).Field("hex", hex).EndObject();
    j.Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s\n", hex.c_str());
  }
  return kExitOk;
}

}  // namespace

// The entry point for obr aux. The subcommand functions see the arguments without the subcommand's
// name, so their first positional argument is their own, such as encrypt or 2048.
int RunAux(Cli& cli, const Args& args) {
  if (args.empty()) return UsageError(cli, "no aux subcommand given", kAuxUsage);
  const std::string sub(args[0].data(), args[0].size());
  // The remaining arguments stay in wiping strings, since a --key-hex value may be among them. The
  // subcommand's name is no secret and is held in an ordinary string.
  const Args rest(args.begin() + 1, args.end());
  if (sub == "--help" || sub == "-h" || sub == "help") return PrintUsage(cli, kAuxUsage);
  if (sub == "md5") return RunDigest(cli, rest, OBR_AUX_HASH_MD5);
  if (sub == "sha1") return RunDigest(cli, rest, OBR_AUX_HASH_SHA1);
  if (sub == "des") return RunDes(cli, rest);
  if (sub == "rsa-gen") return RunRsaGen(cli, rest);
  if (sub == "tohex") return RunToHex(cli, rest);
  if (sub == "fromhex") return RunFromHex(cli, rest);
  if (sub == "random") return RunAuxRandom(cli, rest);
  return UsageError(cli, "unknown aux subcommand " + sub, kAuxUsage);
}

}  // namespace obr::cli
