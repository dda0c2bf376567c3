/*
 * Encrypts or decrypts data with a session key that the user supplies. All options and the input
 * are checked first, then the key is read, the application opened and the key imported as a handle
 * with its chaining, padding and IV set. The data then goes through that handle, in pieces for the
 * token's cipher and in one call for the DES family. The result is collected in memory and handed
 * on only after the last piece has succeeded, so a failure midway yields no partial output.
 */
#include "session_crypt.h"

#include <cstring>

#include "app_session.h"
#include "crypt_io.h"
#include "devices.h"
#include "json.h"
#include "key_input.h"
#include "obrion/obr_driver.h"
#include "progress.h"

namespace obr::cli {

const std::vector<OptionDef> kSessionOptions = {
    {"--alg", true},      {"--mode", true},    {"--padding", true},
    {"--iv", true},       {"--key-file", true}, {"--key-hex", true},
};

namespace {

// One row drives the whole run: keyLength is what ReadKey asks for, block sizes the IV and the
// whole-block check, and onToken decides how the input is cut.
struct SessionAlg {
  const char* name;
  u32 id;
  std::size_t keyLength;
  u32 block;    // bytes of a block: also the IV's length
  bool onToken;  // the token's cipher (streamed in pieces); else the library's DES
};
constexpr SessionAlg kAlgs[] = {
    {"sm4", SYMM_ALG_SM4, 16, 16, true},
    {"des", SYMM_ALG_DES, 8, 8, false},
    {"tdes2", SYMM_ALG_3DES_2KEY, 16, 8, false},
    {"tdes3", SYMM_ALG_3DES_3KEY, 24, 8, false},
};

// Pieces of a token cipher's stream: a whole number of blocks.
constexpr u32 kPiece = 64 * 1024;

// The imported key, closed on every way out (closing wipes a library key's slot).
struct SessionKey {
  const ObrFunctionList* main = nullptr;
  OBR_HANDLE h = 0;
  // A handle of 0 means that there is nothing to close.
  ~SessionKey() {
    if (h != 0) main->ObrCloseHandle(h);
  }
};

// Explains the codes that point to the input or key and leaves the others to the port report.
// RC_PLAIN_NOT_OFFERED counts as a padding error only when decrypting.
int CryptFailure(Cli& cli, const std::string& what, u32 rc, bool encrypt, u32 port) {
  if (rc == RC_BAD_DATA || rc == SAR_DECRYPTPADERR || (!encrypt && rc == RC_PLAIN_NOT_OFFERED))
    return ReportFailure(cli, what, rc,
                         "the padding after decryption is wrong: wrong key, mode or padding, or "
                         "damaged input");
  if (rc == RC_BAD_DATA_LENGTH)
    return ReportFailure(cli, what, rc, "the input is not a whole number of blocks");
  return ReportPortFailure(cli, what, rc, port);
}

}  // namespace

int RunSessionCrypt(Cli& cli, const ParsedArgs& p, bool encrypt, const char* usage) {
  const std::string command = std::string("obr ") + (encrypt ? "encrypt" : "decrypt");
  if (p.positional.size() < 2 || p.positional.size() > 3)
    return UsageError(cli, "with --alg say PORT, APP and maybe INPUT", usage);
  u32 port = 0;
  if (!ParsePort(p.positional[0], port)) return UsageError(cli, "PORT is 1..32", usage);
  const SessionAlg* alg = nullptr;
  for (const SessionAlg& a : kAlgs) {
    if (p.Value("--alg") == a.name) alg = &a;
  }
  if (alg == nullptr) return UsageError(cli, "--alg is sm4, des, tdes2 or tdes3", usage);
  const std::string mode = p.Value("--mode", "cbc");
  if (mode != "ecb" && mode != "cbc") return UsageError(cli, "--mode is ecb or cbc", usage);
  const std::string padding = p.Value("--padding", "pkcs5");
  if (padding != "pkcs5" && padding != "none") return UsageError(cli, "--padding is pkcs5 or none", usage);
  // Without --iv, CBC starts from a block of zero bytes in both directions. ECB never passes the
  // IV to the library.
  SecretBytes iv(alg->block, 0);
  if (p.Has("--iv")) {
    if (mode != "cbc") return UsageError(cli, "--iv belongs to --mode cbc", usage);
    // The digits must match the cipher's block: 32 for sm4 and 16 for the DES family.
    if (!ParseHex(p.Value("--iv"), iv) || iv.size() != alg->block)
      return UsageError(cli, "--iv needs " + std::to_string(alg->block * 2) + " hexadecimal digits for " +
                                 alg->name, usage);
  }
  const std::string input = p.positional.size() == 3 ? p.positional[2] : "-";
  SecretBytes data;
  if (int st = ReadData(cli, command, input, data)) return st;
  // Whole blocks where the cipher needs them, said before the key is asked for.
  if ((!encrypt || padding == "none") && data.size() % alg->block != 0)
    return ReportError(cli, command, "the input is " + std::to_string(data.size()) + " bytes, not a whole number of " +
                                         std::to_string(alg->block) + "-byte blocks" +
                                         (encrypt ? " (--padding pkcs5 pads it)" : ""));
  // Empty input is refused only here. When encrypting, it goes on to the loop below, which still
  // makes one final call for it.
  if (!encrypt && data.empty()) return ReportError(cli, command, "the input is empty: nothing to decrypt");

  SecretBytes key;
  if (int st = ReadKey(cli, p, {command, alg->name, std::string("Session key for ") + alg->name,
                                alg->keyLength, usage},
                       key))
    return st;
  AppSession s;
  if (int st = OpenApp(cli, port, p.positional[1], s)) return st;
  // Declared after the session, so it is destroyed first and the key is closed while the session
  // object still exists.
  SessionKey k{s.main};
  const SymmKeyBlock block{alg->id, 0, key.data()};
  u32 rc = s.main->ObrImportSymmKey(s.app, &block, sizeof block, OBR_SYMM_IMPORT_PLAIN, &k.h);
  if (rc != 0) {
    // Whatever a failed import left in the handle must not be closed by the destructor.
    k.h = 0;
    return ReportPortFailure(cli, "ObrImportSymmKey", rc, port);
  }
  const u32 chaining = mode == "cbc" ? OBR_CHAIN_CBC : OBR_CHAIN_ECB;
  const u32 pad = padding == "pkcs5" ? OBR_PAD_PKCS5 : OBR_PAD_NONE;
  // The parameters are set before the first piece is processed, and the chain stops at the first
  // failure with its code in rc.
  if ((rc = s.main->ObrSetSymmKeyParam(k.h, &chaining, sizeof chaining, OBR_KEYPARAM_CHAINING)) != 0 ||
      (rc = s.main->ObrSetSymmKeyParam(k.h, &pad, sizeof pad, OBR_KEYPARAM_PADDING)) != 0 ||
      (mode == "cbc" &&
       (rc = s.main->ObrSetSymmKeyParam(k.h, iv.data(), static_cast<u32>(iv.size()), OBR_KEYPARAM_IV)) != 0))
    return ReportPortFailure(cli, "ObrSetSymmKeyParam", rc, port);

  // The library's DES keys take the whole input in one call; the token's cipher takes it in
  // pieces of a stream when it is longer than one piece.
  const u32 total = static_cast<u32>(data.size());
  // For the DES family the piece is the whole input, so the loop below runs once and its only call
  // is the final one.
  const u32 piece = alg->onToken ? kPiece : (total > 0 ? total : 1);
  SecretBytes out;
  // Padding adds at most one block, so this reservation covers the expected output and the buffer
  // need not grow while plaintext is being collected.
  out.reserve(static_cast<std::size_t>(total) + 2 * alg->block);
  const u8 none = 0;
  const char* what = encrypt ? "ObrEncrypt" : "ObrDecrypt";
  {
    // The enclosing block ends the bar's line before the result is written.
    Progress bar(cli, std::string(encrypt ? "encrypting " : "decrypting ") + input, total);
    u32 done = 0;
    // Runs at least once, so empty input still gets its closing call. For sm4, 150000 bytes go as
    // 65536, 65536 and 18928: the first two are updates and the third completes the stream.
    do {
      const u32 n = total - done < piece ? total - done : piece;
      const bool last = done + n == total;
      SecretBytes room(static_cast<std::size_t>(n) + 2 * alg->block, 0);
      u32 length = static_cast<u32>(room.size());
      // An empty buffer may have a null data pointer, so a dummy byte stands in for it.
      const u8* in = n > 0 ? data.data() + done : &none;
      const u32 flag = last ? OBR_CRYPT_COMPLETE : OBR_CRYPT_UPDATE;
      rc = encrypt ? s.main->ObrEncrypt(k.h, in, n, room.data(), &length, flag)
                   : s.main->ObrDecrypt(k.h, in, n, room.data(), &length, flag);
      if (rc != 0) return CryptFailure(cli, what, rc, encrypt, port);
      // length comes back from the library and bounds the copy below; a value above the room would
      // read past its end.
      if (length > room.size()) return ReportError(cli, what, "the library reported more output than it had room for");
      out.insert(out.end(), room.begin(), room.begin() + length);
      done += n;
      bar.Update(done);
    } while (done < total);
  }
  Json j;
  j.BeginObject().Field("port", port).Field("app", s.name).Field("algorithm", alg->name)
      .Field("mode", mode).Field("padding", padding).Field("input", input);
  return WriteData(cli, p, command, j, out, !encrypt);
}

}  // namespace obr::cli
