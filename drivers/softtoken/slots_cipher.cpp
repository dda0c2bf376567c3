// Session keys (slot 63) and the symmetric slots. A key lives only in this process's memory,
// under the device it was set on, until slot 80 closes it or its device goes; it is never
// stored. SM4 is the one family offered, in ECB or CBC over 16-byte blocks with optional
// PKCS #7 padding. One-step calls start from the key's IV every time; a stream starts from it
// at its first update and chains on until its final.
#include <gcrypt.h>

#include <cstring>

#include "driver_state.h"
#include "key_access.h"
#include "slots.h"

namespace obr::softtoken {

SymKeyObj::~SymKeyObj() {
  if (cipher != nullptr) gcry_cipher_close(static_cast<gcry_cipher_hd_t>(cipher));  // wipes the schedule
  WipeSecret(iv, sizeof iv);
}

namespace {

constexpr std::size_t kBlock = 16;

void Xor(u8* a, const u8* b) {
  for (std::size_t i = 0; i < kBlock; ++i) a[i] ^= b[i];
}

// Runs the key's mode over whole blocks, chaining from and into `chain`.
bool Crypt(SymKeyObj& k, bool encrypt, u8 chain[kBlock], const u8* in, std::size_t length, u8* out) {
  auto h = static_cast<gcry_cipher_hd_t>(k.cipher);
  for (std::size_t at = 0; at < length; at += kBlock) {
    u8 block[kBlock];
    std::memcpy(block, in + at, kBlock);
    if (encrypt) {
      if (k.chaining == 1) Xor(block, chain);
      if (gcry_cipher_encrypt(h, out + at, kBlock, block, kBlock) != 0) return false;
      if (k.chaining == 1) std::memcpy(chain, out + at, kBlock);
    } else {
      if (gcry_cipher_decrypt(h, out + at, kBlock, block, kBlock) != 0) return false;
      if (k.chaining == 1) {
        Xor(out + at, chain);
        std::memcpy(chain, block, kBlock);
      }
    }
    WipeSecret(block, sizeof block);
  }
  return true;
}

void Pad(Bytes& data) {
  u8 p = static_cast<u8>(kBlock - data.size() % kBlock);
  data.insert(data.end(), p, p);
}

bool Unpad(Bytes& data) {
  if (data.empty()) return false;
  u8 p = data.back();
  if (p == 0 || p > kBlock || p > data.size()) return false;
  u8 bad = 0;
  for (std::size_t i = data.size() - p; i < data.size(); ++i) bad |= data[i] ^ p;
  if (bad != 0) return false;
  data.resize(data.size() - p);
  return true;
}

void EndStream(SymKeyObj::Stream& s) {
  s.open = false;
  if (!s.held.empty()) WipeSecret(s.held.data(), s.held.size());
  s.held.clear();
}

void Abandon(SymKeyObj& k) {
  EndStream(k.enc);
  EndStream(k.dec);
}

void StartStream(SymKeyObj& k, SymKeyObj::Stream& s) {
  if (s.open) return;
  s.open = true;
  std::memcpy(s.chain, k.iv, kBlock);
  s.held.clear();
}

// The key behind a handle, with its device still present; the key's mutex is taken by `lock`.
u32 Key(OBR_U32 hKey, std::shared_ptr<SymKeyObj>& k) {
  if (u32 rc = FindSymKey(hKey, k)) return rc;
  return CheckPresent(*k->dev);
}

bool InputOk(const OBR_BYTE* in, OBR_U32 len) { return (in != nullptr || len == 0) && len <= kMaxCipherData; }

// One update of a stream: the whole blocks of what it holds and of `in` come out, but for the
// last block of a decrypting stream, which stays held so that the end of the stream comes out of
// the final.
u32 Update(OBR_U32 hKey, bool encrypt, const OBR_BYTE* in, OBR_U32 inLen, OBR_BYTE* out,
           OBR_U32* outLen) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = Key(hKey, k)) return rc;
  if (!InputOk(in, inLen) || outLen == nullptr) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(k->mu);
  SymKeyObj::Stream& s = encrypt ? k->enc : k->dec;
  std::size_t total = (s.open ? s.held.size() : 0) + inLen;
  std::size_t whole = encrypt ? total : total == 0 ? 0 : total - 1;
  std::size_t need = whole / kBlock * kBlock;
  bool go = false;
  if (u32 rc = OutputRoom(out, outLen, need, go); rc != SAR_OK || !go) return rc;
  StartStream(*k, s);
  Bytes& h = s.held;
  h.insert(h.end(), in, in + inLen);
  if (!Crypt(*k, encrypt, s.chain, h.data(), need, out)) return SAR_FAIL;
  WipeSecret(h.data(), need);
  h.erase(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(need));
  *outLen = static_cast<u32>(need);
  return SAR_OK;
}

}  // namespace

OBR_U32 OBR_API SetSymmKey(OBR_U32 hOwner, const OBR_BYTE* pu1Key, OBR_U32 u4AlgId, OBR_U32* phKey) {
  std::shared_ptr<DeviceObj> dev;
  if (u32 rc = FindOwnerDevice(hOwner, dev)) return rc;
  if (pu1Key == nullptr || phKey == nullptr) return SAR_INVALIDPARAMERR;
  u32 chaining = 0;
  switch (u4AlgId) {
    case DRV_ALG_SM4_PARAM:
    case DRV_ALG_SM4_ECB:
      break;
    case DRV_ALG_SM4_CBC:
      chaining = 1;
      break;
    default:
      return SAR_NOTSUPPORTYETERR;  // SM1, SSF33 and the other modes are not offered
  }
  if (u32 rc = CheckPresent(*dev)) return rc;
  auto k = std::make_shared<SymKeyObj>();
  k->dev = dev;
  k->algId = u4AlgId;
  k->chaining = chaining;
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_ECB, 0) != 0) return SAR_FAIL;
  k->cipher = h;
  if (gcry_cipher_setkey(h, pu1Key, kBlock) != 0) return SAR_FAIL;
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (!st.IsOwner(hOwner)) {
    return SAR_INVALIDHANDLEERR;  // closed meanwhile
  }
  k->handle = st.NewHandle(DRV_HKIND_KEY);
  st.symKeys[k->handle] = k;
  *phKey = k->handle;
  return SAR_OK;
}

OBR_U32 OBR_API EncryptInit(OBR_U32 hKey, DrvBlockCipherParam param) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = Key(hKey, k)) return rc;
  if (param.m_u4IVLen > kBlock || param.m_u4PaddingType > DRV_PADDING_PKCS7) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(k->mu);
  std::memset(k->iv, 0, sizeof k->iv);
  std::memcpy(k->iv, param.m_u1IV, param.m_u4IVLen);
  k->ivLen = param.m_u4IVLen;
  k->padding = param.m_u4PaddingType;
  Abandon(*k);
  return SAR_OK;
}

OBR_U32 OBR_API Encrypt(OBR_U32 hKey, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                        OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = Key(hKey, k)) return rc;
  if (!InputOk(pu1Input, u4InputLen) || pu4OutputLen == nullptr) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(k->mu);
  if (k->padding == DRV_PADDING_NONE && u4InputLen % kBlock != 0) return SAR_INDATALENERR;
  std::size_t need = k->padding == DRV_PADDING_PKCS7 ? (u4InputLen / kBlock + 1) * kBlock : u4InputLen;
  bool go = false;
  if (u32 rc = OutputRoom(pu1Output, pu4OutputLen, need, go); rc != SAR_OK || !go) return rc;
  Bytes data(pu1Input, pu1Input + u4InputLen);
  if (k->padding == DRV_PADDING_PKCS7) Pad(data);
  u8 chain[kBlock];
  std::memcpy(chain, k->iv, kBlock);
  if (!Crypt(*k, true, chain, data.data(), data.size(), pu1Output)) return SAR_FAIL;
  *pu4OutputLen = static_cast<u32>(data.size());
  return SAR_OK;
}

OBR_U32 OBR_API EncryptUpdate(OBR_U32 hKey, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                              OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  return Update(hKey, true, pu1Input, u4InputLen, pu1Output, pu4OutputLen);
}

OBR_U32 OBR_API EncryptFinal(OBR_U32 hKey, OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = Key(hKey, k)) return rc;
  if (pu4OutputLen == nullptr) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(k->mu);
  StartStream(*k, k->enc);  // a final without an update encrypts the empty message
  Bytes data = k->enc.held;
  if (k->padding == DRV_PADDING_PKCS7) {
    Pad(data);
  } else if (!data.empty()) {
    Abandon(*k);
    return SAR_INDATALENERR;
  }
  bool go = false;
  if (u32 rc = OutputRoom(pu1Output, pu4OutputLen, data.size(), go); rc != SAR_OK || !go) return rc;
  if (!Crypt(*k, true, k->enc.chain, data.data(), data.size(), pu1Output)) return SAR_FAIL;
  *pu4OutputLen = static_cast<u32>(data.size());
  EndStream(k->enc);
  return SAR_OK;
}

OBR_U32 OBR_API DecryptOneStep(OBR_U32 hKey, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                               OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = Key(hKey, k)) return rc;
  if (!InputOk(pu1Input, u4InputLen) || pu4OutputLen == nullptr) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(k->mu);
  if (u4InputLen % kBlock != 0 || (k->padding == DRV_PADDING_PKCS7 && u4InputLen == 0)) {
    return SAR_INDATALENERR;
  }
  Bytes data(u4InputLen, 0);
  u8 chain[kBlock];
  std::memcpy(chain, k->iv, kBlock);
  if (!Crypt(*k, false, chain, pu1Input, u4InputLen, data.data())) return SAR_FAIL;
  if (k->padding == DRV_PADDING_PKCS7 && !Unpad(data)) return SAR_DECRYPTPADERR;
  return GiveOutput(data.data(), data.size(), pu1Output, pu4OutputLen);
}

OBR_U32 OBR_API DecryptUpdate(OBR_U32 hKey, const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                              OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  return Update(hKey, false, pu1Input, u4InputLen, pu1Output, pu4OutputLen);
}

OBR_U32 OBR_API DecryptFinal(OBR_U32 hKey, OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = Key(hKey, k)) return rc;
  if (pu4OutputLen == nullptr) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(k->mu);
  std::size_t held = k->dec.open ? k->dec.held.size() : 0;
  if (held % kBlock != 0) {
    Abandon(*k);
    return SAR_INDATALENERR;
  }
  bool go = false;
  if (u32 rc = OutputRoom(pu1Output, pu4OutputLen, held, go); rc != SAR_OK || !go) return rc;
  if (held > 0 && !Crypt(*k, false, k->dec.chain, k->dec.held.data(), held, pu1Output)) return SAR_FAIL;
  *pu4OutputLen = static_cast<u32>(held);
  EndStream(k->dec);
  return SAR_OK;
}

OBR_U32 OBR_API GetStreamState(OBR_U32 hKey, OBR_U32 bEncrypt) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = FindSymKey(hKey, k)) return rc;
  std::lock_guard<std::mutex> g(k->mu);
  return (bEncrypt != 0 ? k->enc.open : k->dec.open) ? DRV_STREAM_OPEN : DRV_STREAM_IDLE;
}

OBR_U32 OBR_API SetSymmKeyParam(OBR_U32 hKey, OBR_U32 u4ParamType, const void* pvParam,
                                OBR_U32 u4ParamLen) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = FindSymKey(hKey, k)) return rc;
  if (pvParam == nullptr && u4ParamLen != 0) return SAR_INVALIDPARAMERR;
  std::lock_guard<std::mutex> g(k->mu);
  u32 word = 0;
  switch (u4ParamType) {
    case DRV_KEYPARAM_IV:
      if (u4ParamLen > kBlock) return SAR_INVALIDPARAMERR;
      std::memset(k->iv, 0, sizeof k->iv);
      if (u4ParamLen > 0) std::memcpy(k->iv, pvParam, u4ParamLen);
      k->ivLen = u4ParamLen;
      break;
    case DRV_KEYPARAM_CHAINING:
    case DRV_KEYPARAM_PADDING:
      if (u4ParamLen != 4) return SAR_INVALIDPARAMERR;
      std::memcpy(&word, pvParam, 4);
      if (word > 1) return SAR_INVALIDPARAMERR;
      (u4ParamType == DRV_KEYPARAM_CHAINING ? k->chaining : k->padding) = word;
      break;
    default:
      return SAR_INVALIDPARAMERR;
  }
  Abandon(*k);
  return SAR_OK;
}

OBR_U32 OBR_API GetSymmKeyParam(OBR_U32 hKey, OBR_U32 u4ParamType, void* pvParam,
                                OBR_U32* pu4ParamLen) {
  std::shared_ptr<SymKeyObj> k;
  if (u32 rc = FindSymKey(hKey, k)) return rc;
  std::lock_guard<std::mutex> g(k->mu);
  Bytes value;
  auto word = [&](u32 v) {
    value.assign(4, 0);
    std::memcpy(value.data(), &v, 4);
  };
  switch (u4ParamType) {
    case DRV_KEYPARAM_ALG:
      word(k->algId);
      break;
    case DRV_KEYPARAM_IV:
      value.assign(k->iv, k->iv + k->ivLen);
      break;
    case DRV_KEYPARAM_CHAINING:
      word(k->chaining);
      break;
    case DRV_KEYPARAM_PADDING:
      word(k->padding);
      break;
    default:
      return SAR_INVALIDPARAMERR;
  }
  return GiveOutput(value.data(), value.size(), pvParam, pu4ParamLen);
}

}  // namespace obr::softtoken
