#include "ui/ext_ui.h"

#include <cstring>

#include "base/constant_time.h"
#include "base/hex.h"
#include "base/secure_wipe.h"
#include "base/tagged_alloc.h"
#include "config/startup_settings.h"
#include "core/context.h"
#include "core/module_path.h"
#include "core/trace.h"
#include "crypto/aux_ops.h"
#include "ui/checked_module.h"

#if !defined(OBR_EXTUI_KEY_HEX) || !defined(OBR_EXTUI_MASK_HEX)
#error "OBR_EXTUI_KEY_HEX and OBR_EXTUI_MASK_HEX come from the build settings OBR_EXTUI_KEY and OBR_EXTUI_MASK"
#endif

namespace obr {
namespace {

constexpr const char* kTag = "TovikUI";
constexpr u32 kDigestHexDigits = 32;
constexpr u32 kDigestBytes = 16;
constexpr u32 kBlock = 8;
static_assert(sizeof(OBR_EXTUI_KEY_HEX) == 33, "the handshake key must be 32 hexadecimal digits");
static_assert(sizeof(OBR_EXTUI_MASK_HEX) == 17, "the mask must be 16 hexadecimal digits");

void TraceFailure(u32 rc, long line) {
  TraceError("err", kUnitUi, line);
  TraceValue("lresult", rc);
}

// A two-key triple-DES ECB key object over `key` (16 bytes) with the given padding.
void MakeKey(SymKeyObject* k, const u8* key, u8 padding) {
  std::memset(k, 0, sizeof *k);
  std::memcpy(k->m_pu1Key, key, 16);
  k->m_u1KeyLen = 16;
  k->m_u1AlgId = OBR_AUX_DES_TDES2;
  k->m_u1ChainMode = 0;  // ECB
  k->m_u1Padding = padding;
}

// Steps 4 to 7: the file's digest against the configured one.
u32 CheckDigest(CheckedModuleFile& file, const char* configured, u8** buffer) {
  std::size_t size = 0;
  if (!file.Size(&size)) return platform::LastError() ? platform::LastError() : RC_NO_MEMORY;
  *buffer = static_cast<u8*>(TaggedAlloc(size + 2, kTag, __LINE__));
  if (*buffer == nullptr) return RC_NO_MEMORY;
  std::memset(*buffer, 0, size + 2);
  u32 rc = file.ReadAll(*buffer, size);
  if (rc != 0) return rc;
  ObrAuxHash* hash = nullptr;
  u8 digest[32] = {};
  rc = ObrAuxHashInit(&hash, 0);
  if (rc == 0) rc = ObrAuxHashUpdate(hash, *buffer, static_cast<u32>(size));
  if (rc == 0) {
    rc = ObrAuxHashFinal(hash, digest);
    hash = nullptr;
  }
  if (hash != nullptr) {
    u8 discard[32];
    ObrAuxHashFinal(hash, discard);  // frees the handle
  }
  if (rc != 0) {
    TraceFailure(rc, __LINE__);
    return rc;
  }
  u8 expected[kDigestBytes] = {};
  if (ObrAuxHexToBytes(expected, configured, kDigestHexDigits) != static_cast<int32_t>(kDigestBytes) ||
      !ConstantTimeEqual(expected, digest, kDigestBytes)) {
    TraceFailure(RC_MODULE_DIGEST_MISMATCH, __LINE__);
    return RC_MODULE_DIGEST_MISMATCH;
  }
  return 0;
}

// Steps 10 to 12: the handshake and the transport key.
u32 Handshake(ExtUIState& s) {
  if (s.table.Handshake == nullptr) {
    TraceFailure(RC_SIBLING_NAME_FAILED, __LINE__);
    return RC_SIBLING_NAME_FAILED;
  }
  u8 challenge[OBR_EXTUI_CHALLENGE_BUF] = {};
  u8 response[OBR_EXTUI_RESPONSE_LEN] = {};
  ObrAuxGenRandom(challenge, OBR_EXTUI_CHALLENGE_LEN);
  u32 rc = s.table.Handshake(challenge, response);
  if (rc != 0) {
    TraceFailure(rc, __LINE__);
    WipeSecret(challenge, sizeof challenge);
    WipeSecret(response, sizeof response);
    return rc;
  }
  u8 material[16];
  u8 mask[kBlock];
  u8 handshakeKey[16];
  hex::Decode(OBR_EXTUI_MASK_HEX, mask);
  hex::Decode(OBR_EXTUI_KEY_HEX, handshakeKey);
  std::memcpy(material, challenge, kBlock);
  ObrAuxXorBytes(material, response, kBlock);            // X
  std::memcpy(material + kBlock, material, kBlock);
  ObrAuxXorBytes(material + kBlock, mask, kBlock);       // Y = X xor mask
  SymKeyObject key;
  MakeKey(&key, handshakeKey, OBR_AUX_PAD_NONE);
  u8 out[32] = {};
  u32 outLen = sizeof out;
  rc = ObrAuxDesEncrypt(&key, material, sizeof material, out, &outLen, 1);
  if (rc == 0 && outLen != kTransportKeyBytes) rc = RC_BAD_DATA_LENGTH;
  if (rc == 0) {
    std::memcpy(s.transportKey, out, kTransportKeyBytes);
  } else {
    TraceFailure(rc, __LINE__);
  }
  WipeSecret(challenge, sizeof challenge);
  WipeSecret(response, sizeof response);
  WipeSecret(material, sizeof material);
  WipeSecret(mask, sizeof mask);
  WipeSecret(handshakeKey, sizeof handshakeKey);
  WipeSecret(&key, sizeof key);
  WipeSecret(out, sizeof out);
  return rc;
}

}  // namespace

ExtUIState& ExtUi() {
  static ExtUIState state{};
  return state;
}

bool ExtUiInUse() { return (ExtUi().g_u4ExtUIInitFlag & kExtUiInUse) != 0; }

u32 LoadExtUI() {
  ExtUIState& s = ExtUi();
  if (s.g_u4ExtUIInitFlag & kExtUiDecided) return 0;
  LibraryContext& ctx = Ctx();
  u32 rc = 0;
  CheckedModuleFile file;
  u8* buffer = nullptr;
  const char* configured = Settings().extUiDigest;
  if (strnlen(configured, sizeof Settings().extUiDigest) != kDigestHexDigits) {
    s.g_u4ExtUIInitFlag = kExtUiDecided;
  } else {
    wchar16 path[kPathUnits];
    rc = BuildOwnSiblingPath(Sibling::ExtUiLibrary, path);
    if (rc != 0) {
      TraceFailure(rc, __LINE__);
    } else if ((rc = file.Open(path)) != 0) {
      // the system's error; an absent extension file is not worth an error line
    } else if ((rc = CheckDigest(file, configured, &buffer)) != 0) {
      // traced where it failed
    } else if ((ctx.extUiModule = file.Load()) == nullptr) {
      rc = platform::LastError();
      if (rc == 0) rc = RC_SIBLING_NAME_FAILED;
    } else {
      auto getList = reinterpret_cast<PFN_ObrGetUIFunList>(
          platform::FindSymbol(ctx.extUiModule, OBR_EXTUI_EXPORT_NAME));
      if (getList == nullptr) {
        rc = RC_SIBLING_NAME_FAILED;
        TraceFailure(rc, __LINE__);
      } else if ((rc = getList(&s.table)) != 0) {
        TraceFailure(rc, __LINE__);
      } else if ((rc = Handshake(s)) == 0) {
        s.g_u4ExtUIInitFlag = kExtUiDecided | kExtUiInUse;
      }
    }
  }
  TraceValue("g_u4ExtUIInitFlag", s.g_u4ExtUIInitFlag);
  if (rc != 0) {
    if (ctx.extUiModule != nullptr) {
      platform::FreeModule(ctx.extUiModule);
      ctx.extUiModule = nullptr;
    }
    std::memset(&s.table, 0, sizeof s.table);
    WipeSecret(s.transportKey, sizeof s.transportKey);
  }
  file.Close();
  if (buffer != nullptr) TaggedFree(buffer, kTag, __LINE__);
  return rc;
}

u32 DecipherExtPin(const u8* cipher, u32 cipherLen, u8* plain, u32* plainLen) {
  *plainLen = 0;
  if (cipherLen == 0 || cipherLen > kMaxExtPinCipher || cipherLen % kBlock != 0) {
    TraceFailure(RC_BAD_DATA_LENGTH, __LINE__);
    return RC_BAD_DATA_LENGTH;
  }
  const u32 workLen = cipherLen + kBlock;
  u8* work = static_cast<u8*>(TaggedAlloc(workLen, kTag, __LINE__));
  if (work == nullptr) return RC_NO_MEMORY;
  std::memset(work, 0, workLen);
  SymKeyObject key;
  MakeKey(&key, ExtUi().transportKey, OBR_AUX_PAD_PKCS5);
  u32 outLen = workLen;
  u32 rc = ObrAuxDesDecrypt(&key, cipher, cipherLen, work, &outLen, 1);
  if (rc == 0 && outLen > cipherLen) rc = RC_BAD_DATA_LENGTH;
  if (rc == 0) {
    std::memset(plain, 0, OBR_EXTUI_PIN_BUF);
    std::memcpy(plain, work, outLen);
    *plainLen = outLen;
  } else {
    TraceFailure(rc, __LINE__);
  }
  WipeSecret(&key, sizeof key);
  WipeSecret(work, workLen);
  TaggedFree(work, kTag, __LINE__);
  return rc;
}

}  // namespace obr
