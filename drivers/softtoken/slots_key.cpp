// Key-pair slots: generation, import, the private-key operations of a container's pairs and the
// public-key operations with a key the caller supplies. Private keys are generated or imported
// and used only while the user of their application is logged in in this process; they are
// stored sealed under the application's key (key_store.h).
#include <cstring>

#include "asym.h"
#include "key_access.h"
#include "key_store.h"
#include "slots.h"

namespace obr::softtoken {
namespace {

constexpr std::size_t kPkcs1Overhead = 11;

// Stores a new pair in the container named by `c`, replacing the pair of that usage. The
// checks are repeated under the write lock: another process may have changed the container
// while the key was made.
u32 StorePair(const ContainerObj& c, bool sign, u32 family, u32 bits, const Bytes& pub,
              const Bytes& priv, bool dropCert) {
  Bytes appKey;
  if (u32 rc = UserAppKey(c, appKey)) return rc;
  Txn txn(*c.app->dev);
  if (u32 rc = txn.Begin()) return rc;
  AppRecord* app = nullptr;
  ContainerRecord* rec = nullptr;
  if (u32 rc = ContainerIn(txn.token(), c, app, rec)) return rc;
  const KeyPair& other = rec->Pair(!sign);
  if (other.present && rec->type != family) return SAR_KEYINFOTYPEERR;
  KeyPair pair;
  pair.present = true;
  pair.bits = bits;
  pair.pub = pub;
  keystore::Seal(appKey, PairLabel(*rec, sign), priv, pair.sealedPriv);
  KeyPair& slot = rec->Pair(sign);
  if (!dropCert) pair.cert = slot.cert;
  std::size_t before = slot.pub.size() + slot.sealedPriv.size() + slot.cert.size();
  std::size_t after = pair.pub.size() + pair.sealedPriv.size() + pair.cert.size();
  if (after > before && after - before > txn.token().FreeSpace()) return SAR_NO_ROOM;
  slot = std::move(pair);
  rec->type = family;
  return txn.Commit();
}

// Before the work of making a key: the container exists, its other pair is of the same
// family, and the user is logged in.
u32 CheckTarget(const ContainerObj& c, bool sign, u32 family) {
  Token token;
  ContainerRecord* rec = nullptr;
  if (u32 rc = LoadContainer(c, token, rec)) return rc;
  if (rec->Pair(!sign).present && rec->type != family) return SAR_KEYINFOTYPEERR;
  Bytes appKey;
  return UserAppKey(c, appKey);
}

// A big-endian number at the left of its field, without leading zero bytes: the import
// record's layout. `length` bytes are taken.
bool AllZero(const u8* p, std::size_t n) {
  u8 any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= p[i];
  return any == 0;
}

// The container's record in the token as it is on disk now, with the family and size of the
// pair; SAR_KEYNOTFOUNTERR while the pair is not made.
u32 LoadPair(const ContainerObj& c, bool sign, Token& token, ContainerRecord*& rec, u32& type,
             u32& bits) {
  if (u32 rc = LoadContainer(c, token, rec)) return rc;
  const KeyPair& pair = rec->Pair(sign);
  if (!pair.present) return SAR_KEYNOTFOUNTERR;
  type = rec->type;
  bits = pair.bits;
  return SAR_OK;
}

// The private key of a pair, opened for the user's login.
u32 OpenPrivate(const ContainerObj& c, bool sign, u32& type, u32& bits, Bytes& priv) {
  Token token;
  ContainerRecord* rec = nullptr;
  if (u32 rc = LoadPair(c, sign, token, rec, type, bits)) return rc;
  Bytes appKey;
  if (u32 rc = UserAppKey(c, appKey)) return rc;
  if (!keystore::Open(appKey, PairLabel(*rec, sign), rec->Pair(sign).sealedPriv, priv)) {
    return SAR_FAIL;
  }
  return SAR_OK;
}

u32 PairShape(const ContainerObj& c, bool sign, u32& type, u32& bits) {
  Token token;
  ContainerRecord* rec = nullptr;
  return LoadPair(c, sign, token, rec, type, bits);
}

}  // namespace

OBR_U32 OBR_API GenKeyPair(OBR_U32 hContainer, OBR_U32 u4Param, OBR_U32 u4Reserved) {
  (void)u4Reserved;
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  u32 usage = u4Param & DRV_GEN_USAGE_MASK;
  u32 size = u4Param & DRV_GEN_SIZE_MASK;
  if ((usage != DRV_GEN_USAGE_SIGN && usage != DRV_GEN_USAGE_EXCHANGE) ||
      (u4Param & ~(DRV_GEN_USAGE_MASK | DRV_GEN_SIZE_MASK)) != 0) {
    return SAR_INVALIDPARAMERR;
  }
  bool sign = usage == DRV_GEN_USAGE_SIGN;
  u32 family = size == DRV_GEN_ECC256 ? DRV_CONTAINER_ECC : DRV_CONTAINER_RSA;
  if (size != DRV_GEN_RSA1024 && size != DRV_GEN_RSA2048 && size != DRV_GEN_ECC256) {
    return SAR_NOTSUPPORTYETERR;
  }
  if (u32 rc = CheckTarget(*c, sign, family)) return rc;
  Bytes priv, pub;
  u32 bits = 256;
  if (family == DRV_CONTAINER_RSA) {
    bits = size == DRV_GEN_RSA1024 ? 1024 : 2048;
    u32 e = 0;
    if (u32 rc = asym::GenerateRsa(bits, priv, pub, e)) return rc;
    for (int i = 3; i >= 0; --i) pub.push_back(static_cast<u8>(e >> (8 * i)));
  } else {
    pub.assign(64, 0);
    if (u32 rc = asym::GenerateSm2(priv, pub.data(), pub.data() + 32)) return rc;
  }
  return StorePair(*c, sign, family, bits, pub, priv, true);
}

OBR_U32 OBR_API ImportKeyPair(OBR_U32 hContainer, OBR_U32 u4Kind, const OBR_BYTE* pu1Blob) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (u4Kind != DRV_IMPORT_RSA_EXCHANGE && u4Kind != DRV_IMPORT_RSA_SIGN && u4Kind != DRV_IMPORT_ECC) {
    return SAR_NOTSUPPORTYETERR;
  }
  if (pu1Blob == nullptr) return SAR_INVALIDPARAMERR;
  Bytes priv, pub;
  if (u4Kind == DRV_IMPORT_ECC) {
    DrvEccKeyPairImport in;
    std::memcpy(&in, pu1Blob, sizeof in);
    if (in.m_u4SignFlag > 1) return SAR_INVALIDPARAMERR;
    bool sign = in.m_u4SignFlag == 1;
    u32 rc = SAR_OK;
    if (in.m_PubKey.m_u4BitLen != 256 || in.m_PriKey.m_u4BitLen != 256 ||
        !AllZero(in.m_PubKey.m_u1XCoordinate, 32) || !AllZero(in.m_PubKey.m_u1YCoordinate, 32) ||
        !AllZero(in.m_PriKey.m_u1PrivateKey, 32)) {
      rc = SAR_INDATAERR;
    } else if ((rc = CheckTarget(*c, sign, DRV_CONTAINER_ECC)) == SAR_OK) {
      pub.assign(in.m_PubKey.m_u1XCoordinate + 32, in.m_PubKey.m_u1XCoordinate + 64);
      pub.insert(pub.end(), in.m_PubKey.m_u1YCoordinate + 32, in.m_PubKey.m_u1YCoordinate + 64);
      rc = asym::Sm2FromParts(in.m_PriKey.m_u1PrivateKey + 32, pub.data(), pub.data() + 32, priv);
    }
    WipeSecret(&in, sizeof in);
    if (rc != SAR_OK) return rc;
    return StorePair(*c, sign, DRV_CONTAINER_ECC, 256, pub, priv, false);
  }
  bool sign = u4Kind == DRV_IMPORT_RSA_SIGN;
  // Only the fields that are read: the record is large and its tail holds no input of ours.
  const auto* in = reinterpret_cast<const DrvRsaKeyPairImport*>(pu1Blob);
  u32 bits = 0;
  std::memcpy(&bits, &in->m_u4BitLen, sizeof bits);
  if (bits != 1024 && bits != 2048) return SAR_INDATAERR;
  std::size_t k = bits / 8, half = bits / 16;
  u32 e = (u32{in->m_u1PublicExponent[1]} << 16) | (u32{in->m_u1PublicExponent[2]} << 8) |
          in->m_u1PublicExponent[3];
  if (u32 rc = CheckTarget(*c, sign, DRV_CONTAINER_RSA)) return rc;
  if (u32 rc = asym::RsaFromParts(bits, e, in->m_u1Modulus, k, in->m_u1Prime1, half, in->m_u1Prime2,
                                  half, priv)) {
    return rc;
  }
  pub.assign(in->m_u1Modulus, in->m_u1Modulus + k);
  for (int i = 3; i >= 0; --i) pub.push_back(static_cast<u8>(e >> (8 * i)));
  return StorePair(*c, sign, DRV_CONTAINER_RSA, bits, pub, priv, false);
}

OBR_U32 OBR_API PriKeyOperation(OBR_U32 hContainer, OBR_U32 bSign, OBR_U32 u4Op, OBR_ENTRY uExtra,
                                const OBR_BYTE* pu1Input, OBR_U32 u4InputLen, OBR_BYTE* pu1Output,
                                OBR_U32* pu4OutputLen) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if ((bSign != 0 && bSign != 1) || (u4Op != DRV_PRIOP_DECRYPT && u4Op != DRV_PRIOP_SIGN) ||
      pu1Input == nullptr || pu4OutputLen == nullptr) {
    return SAR_INVALIDPARAMERR;
  }
  u32 type = 0, bits = 0;
  if (u32 rc = PairShape(*c, bSign == 1, type, bits)) return rc;
  // Which operation the arguments ask for, and whether the pair's family has it.
  bool ecc = false;
  if (u4Op == DRV_PRIOP_SIGN) {
    if (uExtra != 0) {
      u32 word = 1;
      std::memcpy(&word, reinterpret_cast<const void*>(uExtra), sizeof word);
      if (word != 0) return SAR_INVALIDPARAMERR;
      ecc = true;
    }
  } else if (uExtra == DRV_PRIEXTRA_ECC || uExtra == static_cast<OBR_ENTRY>(-1)) {
    ecc = true;
  } else if (uExtra != DRV_PRIEXTRA_RSA) {
    return SAR_INVALIDPARAMERR;
  }
  if (ecc != (type == DRV_CONTAINER_ECC)) return SAR_KEYINFOTYPEERR;
  std::size_t k = bits / 8, need = 0;
  if (!ecc) {
    if (u4Op == DRV_PRIOP_SIGN ? u4InputLen > k - kPkcs1Overhead : u4InputLen != k) {
      return SAR_INDATALENERR;
    }
    need = k;
  } else if (u4Op == DRV_PRIOP_SIGN) {
    if (u4InputLen != asym::kSm2Len) return SAR_INDATALENERR;
    need = 2 * asym::kSm2Len;
  } else {
    if (u4InputLen <= sizeof(DrvEccCipherHead)) return SAR_INDATALENERR;
    const auto* head = reinterpret_cast<const DrvEccCipherHead*>(pu1Input);
    u32 l = (u32{head->m_u1C2Len[0]} << 24) | (u32{head->m_u1C2Len[1]} << 16) |
            (u32{head->m_u1C2Len[2]} << 8) | head->m_u1C2Len[3];
    if (l != u4InputLen - sizeof(DrvEccCipherHead)) return SAR_INDATALENERR;
    need = l;
  }
  bool go = false;
  if (u32 rc = OutputRoom(pu1Output, pu4OutputLen, need, go); rc != SAR_OK || !go) return rc;
  Bytes priv;
  if (u32 rc = OpenPrivate(*c, bSign == 1, type, bits, priv)) return rc;
  Bytes out(need, 0);
  u32 rc = SAR_OK;
  if (!ecc && u4Op == DRV_PRIOP_SIGN) {
    Bytes block(k, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    block[k - u4InputLen - 1] = 0x00;
    std::memcpy(block.data() + (k - u4InputLen), pu1Input, u4InputLen);
    rc = asym::RsaPrivateRaw(priv, block.data(), k, out.data());
  } else if (!ecc) {
    rc = asym::RsaPrivateRaw(priv, pu1Input, k, out.data());
  } else if (u4Op == DRV_PRIOP_SIGN) {
    rc = asym::Sm2Sign(priv, pu1Input, out.data());
  } else {
    const auto* head = reinterpret_cast<const DrvEccCipherHead*>(pu1Input);
    rc = asym::Sm2Decrypt(priv, head->m_u1X, head->m_u1Y, head->m_u1C3,
                          pu1Input + sizeof(DrvEccCipherHead), need, out.data());
  }
  if (rc != SAR_OK) return rc;
  std::memcpy(pu1Output, out.data(), need);
  *pu4OutputLen = static_cast<u32>(need);
  return SAR_OK;
}

OBR_U32 OBR_API ExtRSAPubKeyOperation(OBR_U32 hContainer, const DrvRsaPubKeyBlob* pBlob,
                                      const OBR_BYTE* pu1Input, OBR_U32 u4InputLen,
                                      OBR_BYTE* pu1Output, OBR_U32* pu4OutputLen) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (pBlob == nullptr || pu1Input == nullptr || pu4OutputLen == nullptr) return SAR_INVALIDPARAMERR;
  if (u32 rc = CheckPresent(*c->app->dev)) return rc;
  DrvRsaPubKeyBlob blob;
  std::memcpy(&blob, pBlob, sizeof blob);
  if (blob.m_u4AlgID != DRV_ALG_RSA) return SAR_INVALIDPARAMERR;
  if (blob.m_u4BitLen != 1024 && blob.m_u4BitLen != 2048) return SAR_MODULUSLENERR;
  std::size_t k = blob.m_u4BitLen / 8;
  if (u4InputLen != k) return SAR_INDATALENERR;
  bool go = false;
  if (u32 rc = OutputRoom(pu1Output, pu4OutputLen, k, go); rc != SAR_OK || !go) return rc;
  const u8* n = blob.m_u1Modulus + sizeof blob.m_u1Modulus - k;
  if (!AllZero(blob.m_u1Modulus, sizeof blob.m_u1Modulus - k) || (n[0] & 0x80) == 0) {
    return SAR_INVALIDPARAMERR;
  }
  u32 e = (u32{blob.m_u1PublicExponent[0]} << 24) | (u32{blob.m_u1PublicExponent[1]} << 16) |
          (u32{blob.m_u1PublicExponent[2]} << 8) | blob.m_u1PublicExponent[3];
  if (e < 3 || (e & 1) == 0) return SAR_INVALIDPARAMERR;
  Bytes out(k, 0);
  if (u32 rc = asym::RsaPublicRaw(n, k, e, pu1Input, out.data())) return rc;
  std::memcpy(pu1Output, out.data(), k);
  *pu4OutputLen = static_cast<u32>(k);
  return SAR_OK;
}

OBR_U32 OBR_API ExtECCPubKeyOperation(OBR_U32 hContainer, OBR_U32 u4Op, const DrvEccPubKeyBlob* pBlob,
                                      const OBR_BYTE* pu1Data, OBR_U32 u4DataLen,
                                      const DrvEccSignatureBlob* pSignature, OBR_BYTE* pu1Output,
                                      OBR_U32* pu4OutputLen) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (pBlob == nullptr || pu1Data == nullptr) return SAR_INVALIDPARAMERR;
  if (u32 rc = CheckPresent(*c->app->dev)) return rc;
  DrvEccPubKeyBlob blob;
  std::memcpy(&blob, pBlob, sizeof blob);
  if (blob.m_u4BitLen != 256 || !AllZero(blob.m_u1XCoordinate, 32) ||
      !AllZero(blob.m_u1YCoordinate, 32)) {
    return SAR_INVALIDPARAMERR;
  }
  const u8* x = blob.m_u1XCoordinate + 32;
  const u8* y = blob.m_u1YCoordinate + 32;
  if (u4Op == DRV_ECCOP_VERIFY) {
    if (pSignature == nullptr) return SAR_INVALIDPARAMERR;
    if (u4DataLen != asym::kSm2Len) return SAR_INDATALENERR;
    DrvEccSignatureBlob sig;
    std::memcpy(&sig, pSignature, sizeof sig);
    if (!AllZero(sig.m_u1R, 32) || !AllZero(sig.m_u1S, 32)) return SAR_FAIL;
    return asym::Sm2Verify(x, y, pu1Data, sig.m_u1R + 32, sig.m_u1S + 32);
  }
  if (u4Op != DRV_ECCOP_ENCRYPT) return SAR_INVALIDPARAMERR;
  if (u4DataLen == 0 || u4DataLen > kMaxEccData) return SAR_INDATALENERR;
  std::size_t need = u4DataLen + 3 * asym::kSm2Len;
  bool go = false;
  if (u32 rc = OutputRoom(pu1Output, pu4OutputLen, need, go); rc != SAR_OK || !go) return rc;
  Bytes out(need, 0);
  if (u32 rc = asym::Sm2Encrypt(x, y, pu1Data, u4DataLen, out.data())) return rc;
  std::memcpy(pu1Output, out.data(), need);
  *pu4OutputLen = static_cast<u32>(need);
  return SAR_OK;
}

}  // namespace obr::softtoken
