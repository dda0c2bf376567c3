// A test extension UI library. The script file named by OBR_TEST_EXTUI_SCRIPT holds lines
// "key value", read at every call:
//   list N          result of ObrGetUIFunList (default 0)
//   handshake N     result of the handshake slot (default 0)
//   pin TEXT        the PIN slot 3 returns (and the old PIN of slots 4 and 5)
//   newpin TEXT     the new PIN of slots 4 and 5
//   cipherlen N     the ciphertext length slot 3 reports instead of the real one
//   result N        result of every other slot (default 0)
//   noslot13 1      leaves slot 13 null
//   log PATH        appends one line per call: the slot and its main argument
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "crypto/aux_ops.h"
#include "obrion/obr_ui.h"

namespace {

struct Script {
  unsigned list = 0, handshake = 0, result = 0, cipherLen = 0, noSlot13 = 0;
  std::string pin = "123456", newPin = "654321", log;
};

Script Read() {
  Script s;
  const char* path = std::getenv("OBR_TEST_EXTUI_SCRIPT");
  std::FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) return s;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    const std::size_t sp = l.find(' ');
    if (sp == std::string::npos) continue;
    const std::string k = l.substr(0, sp), v = l.substr(sp + 1);
    const unsigned n = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 0));
    if (k == "list") s.list = n;
    if (k == "handshake") s.handshake = n;
    if (k == "result") s.result = n;
    if (k == "cipherlen") s.cipherLen = n;
    if (k == "noslot13") s.noSlot13 = n;
    if (k == "pin") s.pin = v;
    if (k == "newpin") s.newPin = v;
    if (k == "log") s.log = v;
  }
  std::fclose(f);
  return s;
}

void Log(const Script& s, const char* what, unsigned value) {
  if (s.log.empty()) return;
  std::FILE* f = std::fopen(s.log.c_str(), "ab");
  if (!f) return;
  std::fprintf(f, "%s %u\n", what, value);
  std::fclose(f);
}

OBR_BYTE g_transport[16];

SymKeyObject Key(const OBR_BYTE* key, OBR_BYTE padding) {
  SymKeyObject k{};
  std::memcpy(k.m_pu1Key, key, 16);
  k.m_u1KeyLen = 16;
  k.m_u1AlgId = OBR_AUX_DES_TDES2;
  k.m_u1Padding = padding;
  return k;
}

OBR_U32 Encipher(const std::string& pin, OBR_BYTE* out, OBR_U32* len) {
  SymKeyObject k = Key(g_transport, OBR_AUX_PAD_PKCS5);
  OBR_U32 cap = *len;
  const OBR_U32 rc = ObrAuxDesEncrypt(&k, reinterpret_cast<const OBR_BYTE*>(pin.data()),
                                      static_cast<OBR_U32>(pin.size()), out, &cap, 1);
  *len = cap;
  return rc;
}

OBR_U32 OBR_API Handshake(OBR_BYTE* challenge, OBR_BYTE* response) {
  const Script s = Read();
  Log(s, "handshake", 0);
  if (s.handshake != 0) return s.handshake;
  // Any response will do; both sides then derive the key from challenge and response alike.
  OBR_BYTE extra[8];
  ObrAuxGenRandom(extra, 8);
  std::memcpy(response, extra, 8);
  OBR_BYTE material[16], mask[8], key[16];
  for (int i = 0; i < 8; ++i) material[i] = static_cast<OBR_BYTE>(challenge[i] ^ response[i]);
  obr::hex::Decode(OBR_EXTUI_MASK_HEX, mask);
  obr::hex::Decode(OBR_EXTUI_KEY_HEX, key);
  for (int i = 0; i < 8; ++i) material[8 + i] = static_cast<OBR_BYTE>(material[i] ^ mask[i]);
  SymKeyObject k = Key(key, OBR_AUX_PAD_NONE);
  OBR_BYTE out[32];
  OBR_U32 outLen = sizeof out;
  const OBR_U32 rc = ObrAuxDesEncrypt(&k, material, 16, out, &outLen, 1);
  std::memcpy(g_transport, out, 16);
  obr::WipeSecret(material, sizeof material);
  return rc;
}

OBR_U32 OBR_API SelectDev(ObrSelToken* token, OBR_U32* index) {
  const Script s = Read();
  Log(s, "select", token->m_u4SelIndex);
  *index = token->m_u4Value[token->m_count > 1 ? 1 : 0];
  return s.result;
}

OBR_U32 OBR_API GetPin(const ObrPinCtx* ctx, OBR_BYTE* enc, OBR_U32* len) {
  const Script s = Read();
  Log(s, "getpin", ctx->m_u4MaxPinLen);
  if (s.result != 0) return s.result;
  const OBR_U32 rc = Encipher(s.pin, enc, len);
  if (s.cipherLen != 0) *len = s.cipherLen;
  return rc;
}

OBR_U32 OBR_API ChangePin(const ObrPinCtx* ctx, OBR_BYTE* oldEnc, OBR_U32* oldLen,
                          OBR_BYTE* newEnc, OBR_U32* newLen) {
  const Script s = Read();
  Log(s, "changepin", ctx->m_u4MaxPinLen);
  if (s.result != 0) return s.result;
  OBR_U32 rc = Encipher(s.pin, oldEnc, oldLen);
  if (rc == 0) rc = Encipher(s.newPin, newEnc, newLen);
  return rc;
}

OBR_U32 OBR_API ProcessPinError(OBR_HWND, OBR_U32 error) {
  const Script s = Read();
  Log(s, "pinerror", error);
  return s.result ? s.result : 7;
}

OBR_U32 OBR_API SetPinNameFlag(OBR_U32 flag) {
  const Script s = Read();
  Log(s, "flag", flag);
  return s.result;
}

OBR_U32 OBR_API SetDevInfo(const ObrDevInfoCtx* ctx) {
  const Script s = Read();
  Log(s, "devinfo", ctx->m_u4Flag);
  return s.result;
}

OBR_U32 OBR_API RetryWarning(OBR_HWND, OBR_U32 attempts) {
  const Script s = Read();
  Log(s, "retry", attempts);
  return s.result;
}

OBR_U32 OBR_API DefaultPin(OBR_HWND, OBR_U32 lang) {
  const Script s = Read();
  Log(s, "defaultpin", lang);
  return s.result ? s.result : 5;
}

}  // namespace

extern "C" OBR_U32 OBR_API ObrGetUIFunList(ObrExtUIFunctionList* list) {
  const Script s = Read();
  Log(s, "list", 0);
  if (s.list != 0) return s.list;
  *list = ObrExtUIFunctionList{};
  list->Handshake = Handshake;
  list->SelectDev = SelectDev;
  list->GetPin = GetPin;
  list->GetChangePin = ChangePin;
  list->GetFirstChangePin = ChangePin;
  list->ProcessPinError = ProcessPinError;
  list->SetPinNameFlag = SetPinNameFlag;
  list->SetDevInfo = SetDevInfo;
  list->ShowRetryWarning = RetryWarning;
  list->ShouldChangeDefaultPIN = s.noSlot13 ? nullptr : DefaultPin;
  return 0;
}
