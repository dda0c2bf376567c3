// Generating key pairs into new containers, importing certificates, data and private keys, and
// destroying objects.
#include <algorithm>
#include <cstring>

#include "base/hex.h"
#include "entry.h"
#include "meta.h"
#include "objects.h"
#include "obrion/obr_aux.h"
#include "obrion/obr_driver.h"

namespace obr::p11 {
namespace {

// A view of the caller's attribute array. It copies and owns nothing, so it must not outlive the
// call that received the array. The getters report a missing attribute and a null value pointer
// alike, and leave their output untouched in both cases, which lets callers preset a default.
struct Template {
  const CK_ATTRIBUTE* attrs = nullptr;
  CK_ULONG count = 0;
  const CK_ATTRIBUTE* Find(CK_ATTRIBUTE_TYPE t) const {
    // The first match wins, so of an attribute given twice the second value is ignored.
    for (CK_ULONG i = 0; i < count; ++i)
      if (attrs[i].type == t) return &attrs[i];
    return nullptr;
  }
  // A present attribute of length zero with a non-null pointer yields true and an empty result. A
  // caller that needs content must therefore test for empty as well, as CreateCertificate does for
  // CKA_VALUE.
  bool Get(CK_ATTRIBUTE_TYPE t, Bytes* out) const {
    const CK_ATTRIBUTE* a = Find(t);
    if (a == nullptr || a->pValue == nullptr) return false;
    const u8* p = static_cast<const u8*>(a->pValue);
    out->assign(p, p + a->ulValueLen);
    return true;
  }
  bool GetSecret(CK_ATTRIBUTE_TYPE t, SecretBytes* out) const {
    const CK_ATTRIBUTE* a = Find(t);
    if (a == nullptr || a->pValue == nullptr) return false;
    const u8* p = static_cast<const u8*>(a->pValue);
    out->assign(p, p + a->ulValueLen);
    return true;
  }
  // -1 absent, else the boolean.
  int Bool(CK_ATTRIBUTE_TYPE t) const {
    const CK_ATTRIBUTE* a = Find(t);
    // A value of the wrong length counts as absent. Callers compare with 1 or 0 explicitly,
    // because -1 would count as true in a plain condition.
    if (a == nullptr || a->pValue == nullptr || a->ulValueLen != sizeof(CK_BBOOL)) return -1;
    return *static_cast<const CK_BBOOL*>(a->pValue) != CK_FALSE;
  }
  bool Ulong(CK_ATTRIBUTE_TYPE t, CK_ULONG* out) const {
    const CK_ATTRIBUTE* a = Find(t);
    if (a == nullptr || a->pValue == nullptr || a->ulValueLen != sizeof(CK_ULONG)) return false;
    // Copied bytewise, since the caller's pointer need not be aligned for a CK_ULONG.
    std::memcpy(out, a->pValue, sizeof *out);
    return true;
  }
  // Token objects, except for SM4 keys, which are session objects only.
  CK_RV Check(bool sessionObject = false) const {
    if (attrs == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
    // A null pointer with length zero passes here as an empty attribute; the getters later treat
    // it as absent.
    for (CK_ULONG i = 0; i < count; ++i)
      if (attrs[i].pValue == nullptr && attrs[i].ulValueLen != 0) return CKR_ARGUMENTS_BAD;
    // Only an explicit contradiction is refused. For token objects that is CKA_TOKEN false, for
    // session objects CKA_TOKEN true; an absent attribute gives -1 and passes in both cases.
    if (Bool(CKA_TOKEN) == (sessionObject ? 1 : 0)) return CKR_TEMPLATE_INCONSISTENT;
    return CKR_OK;
  }
};

// The gate for operations that change the token. The order of the tests fixes which error the
// caller sees: session, then read-only, then login, and the application is opened last.
// C_DestroyObject depends on the read-only and login codes coming from here.
CK_RV WritableSession(CK_SESSION_HANDLE h, Session** s, Slot** slot) {
  if (const CK_RV rv = GetSession(h, s, slot); rv != CKR_OK) return rv;
  if (((*s)->flags & CKF_RW_SESSION) == 0) return CKR_SESSION_READ_ONLY;
  if ((*slot)->login != CKU_USER) return CKR_USER_NOT_LOGGED_IN;
  return OpenApp(**slot);
}

// A container name the application does not hold yet: the label, else "p11-" and the ID in
// hexadecimal, else "p11-key"; a number is appended until it is free.
std::string FreshContainerName(OBR_HANDLE hApp, const Bytes& id, const Bytes& label) {
  std::string base;
  // The name is later passed as a C string, so a label with a zero byte would be cut short; such a
  // label, or one above 48 bytes, falls through to the ID.
  if (!label.empty() && label.size() <= 48 &&
      std::find(label.begin(), label.end(), u8{0}) == label.end())
    base.assign(label.begin(), label.end());
  // 22 bytes make 44 hexadecimal digits, and with "p11-" that is 48 characters, the same limit as
  // for a label. The ID 01 AB gives "p11-01ab".
  if (base.empty() && !id.empty() && id.size() <= 22) {
    std::string hexId(2 * id.size(), '0');
    hex::Encode(id.data(), id.size(), hexId.data(), hex::Case::kLower);
    base = "p11-" + hexId;
  }
  if (base.empty()) base = "p11-key";
  const std::vector<std::string> taken = ContainerNames(hApp);
  std::string name = base;
  // Counting starts at 2: if "mail" is taken, "mail-2" is tried, then "mail-3".
  for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
    name = base + "-" + std::to_string(n);
  return name;
}

// On success the container exists and is open: the caller must close the handle, and must delete
// the container if a later step fails. On failure nothing is left behind, as a container that
// cannot be opened is deleted again.
CK_RV NewContainer(Slot& slot, const std::string& name, OBR_HANDLE* hC) {
  const ObrFunctionList& api = Api();
  if (const u32 rc = api.ObrCreateContainer(slot.hApp, name.c_str(), 0); rc != RC_OK)
    return MapResult(rc);
  if (const u32 rc = api.ObrOpenContainer(slot.hApp, name.c_str(), hC); rc != RC_OK) {
    api.ObrDeleteContainer(slot.hApp, name.c_str());
    return MapResult(rc);
  }
  return CKR_OK;
}

// Drops a container that holds nothing any more.
void DeleteIfEmpty(Slot& slot, const std::string& name) {
  const ObrFunctionList& api = Api();
  OBR_HANDLE hC = 0;
  if (api.ObrOpenContainer(slot.hApp, name.c_str(), &hC) != RC_OK) return;
  ContainerAttrRecord attr{};
  // A failed attribute query counts as not empty, so a container is deleted only when the token
  // has confirmed that neither keys nor certificates are in it.
  const bool empty = api.ObrGetContainerAttr(hC, &attr) == RC_OK && !attr.m_u1HasSignKey &&
                     !attr.m_u1HasExchKey && !attr.m_u4SignCertStored && !attr.m_u4ExchCertStored;
  // The handle is closed before the deletion, the same order as in the rollback paths below.
  api.ObrCloseHandle(hC);
  if (empty) api.ObrDeleteContainer(slot.hApp, name.c_str());
}

CK_RV KeepMeta(Slot& slot, const std::string& container, bool sign, const Bytes& id,
               const Bytes& label) {
  // Without an ID and a label there is nothing to remember, which counts as success. Otherwise the
  // full label is stored, since the container name may be a shortened choice or carry a number.
  if (id.empty() && label.empty()) return CKR_OK;
  MetaEntry e;
  e.container = container;
  e.sign = sign;
  e.id = id;
  e.label.assign(label.begin(), label.end());
  return StoreMeta(slot.hApp, container, sign, &e);
}

void Forget(CK_OBJECT_HANDLE h) {
  Module& m = M();
  auto it = m.refs.find(h);
  if (it == m.refs.end()) return;
  // The two maps mirror each other, handle to reference and back. The reverse entry has to go
  // first, because its key is read from the entry that the next line destroys. An unknown handle
  // is ignored.
  m.handles.erase(it->second);
  m.refs.erase(it);
}

// Big-endian number without its leading zero bytes.
SecretBytes Minimal(const SecretBytes& n) {
  auto first = std::find_if(n.begin(), n.end(), [](u8 b) { return b != 0; });
  return SecretBytes(first, n.end());
}

// Builds the import record from the modulus, the public exponent and the two primes. These four
// are required; a private exponent or CRT values in the template are not read.
CK_RV ImportRsa(OBR_HANDLE hC, const Template& t, bool sign) {
  SecretBytes n, e, p, q;
  if (!t.GetSecret(CKA_MODULUS, &n) || !t.GetSecret(CKA_PUBLIC_EXPONENT, &e) ||
      !t.GetSecret(CKA_PRIME_1, &p) || !t.GetSecret(CKA_PRIME_2, &q))
    return CKR_TEMPLATE_INCOMPLETE;
  // Leading zeros go before any length is judged: a modulus sent as a zero byte and 128 more would
  // otherwise count as 1032 bits instead of 1024.
  n = Minimal(n);
  e = Minimal(e);
  p = Minimal(p);
  q = Minimal(q);
  const std::size_t bits = n.size() * 8;
  if (bits != 1024 && bits != 2048) return CKR_KEY_SIZE_RANGE;
  // Each prime must fill exactly half the modulus: 2048 / 16 = 128 bytes. The exponent may take up
  // to three bytes, enough for 01 00 01.
  if (e.size() > 3 || p.size() != bits / 16 || q.size() != bits / 16)
    return CKR_ATTRIBUTE_VALUE_INVALID;
  Wiped<ObrRsaKeyBlob> blob;
  ObrRsaKeyBlob& b = blob.value;
  b.m_u4SizeCode = bits == 1024 ? 1 : 2;
  b.m_u4Bits = static_cast<OBR_U32>(bits);
  // The exponent is right-aligned in four bytes, so a three-byte value starts at offset 1. The
  // modulus and the primes start at offset 0 of their fields; for 1024 bits they take 128 and 64
  // bytes.
  std::memcpy(b.m_pu1PubExp + 4 - e.size(), e.data(), e.size());
  std::memcpy(b.m_pu1Modulus, n.data(), n.size());
  std::memcpy(b.m_pu1Prime1, p.data(), p.size());
  std::memcpy(b.m_pu1Prime2, q.data(), q.size());
  const u32 rc = Api().ObrImportAsymKey(hC, &b, sizeof b,
                                        sign ? OBR_ASYM_IMPORT_RSA_SIGN : OBR_ASYM_IMPORT_RSA_EXCHANGE);
  return rc == RC_OK ? CKR_OK : MapResult(rc);
}

// SM2: the private value and, because the module has no curve arithmetic to derive it, the
// public point (CKA_EC_POINT) in the same template.
CK_RV ImportSm2(OBR_HANDLE hC, const Template& t, bool sign) {
  Bytes params, point;
  SecretBytes d;
  if (!t.Get(CKA_EC_PARAMS, &params) || !t.GetSecret(CKA_VALUE, &d) || !t.Get(CKA_EC_POINT, &point))
    return CKR_TEMPLATE_INCOMPLETE;
  // The parameters are compared as whole DER bytes, so another curve, or SM2 described in another
  // form, is refused.
  if (params != Bytes(OBR_CKA_EC_PARAMS_SM2, OBR_CKA_EC_PARAMS_SM2 + OBR_CKA_EC_PARAMS_SM2_LEN))
    return CKR_CURVE_NOT_SUPPORTED;
  // The point as an OCTET STRING around 04 || X || Y, or the bare 65 bytes.
  if (point.size() == 67 && point[0] == 0x04 && point[1] == 0x41) point.erase(point.begin(), point.begin() + 2);
  // Stripped first, so that a private value with a leading zero byte, 33 bytes long, still passes
  // the 32-byte limit.
  d = Minimal(d);
  if (point.size() != 65 || point[0] != 0x04 || d.size() > 32) return CKR_ATTRIBUTE_VALUE_INVALID;
  struct {
    OBR_U32 word;
    DrvEccKeyPairImport pair;
  } __attribute__((packed)) rec{};
  // The variable rec only supplies the type. Packing puts the key pair directly behind the leading
  // word, and the assertion pins the total size, which is passed to the import call along with the
  // record.
  static_assert(sizeof rec == 208, "ECC import record");
  Wiped<decltype(rec)> blob;
  DrvEccKeyPairImport& k = blob.value.pair;
  k.m_u4SignFlag = sign ? 1 : 0;
  k.m_PubKey.m_u4BitLen = 256;
  // The point is 04, then X in bytes 1 to 32 and Y in bytes 33 to 64. Each 32-byte coordinate goes
  // into the second half of a 64-byte area, so that the number is right-aligned.
  std::memcpy(k.m_PubKey.m_u1XCoordinate + 32, point.data() + 1, 32);
  std::memcpy(k.m_PubKey.m_u1YCoordinate + 32, point.data() + 33, 32);
  k.m_PriKey.m_u4BitLen = 256;
  // Right-aligned by its actual length: a private value of 31 bytes after stripping starts at
  // offset 33 and ends at 64.
  std::memcpy(k.m_PriKey.m_u1PrivateKey + 64 - d.size(), d.data(), d.size());
  const u32 rc = Api().ObrImportAsymKey(hC, &blob.value, sizeof blob.value, OBR_ASYM_IMPORT_ECC);
  return rc == RC_OK ? CKR_OK : MapResult(rc);
}

// The container and usage of the key pair whose CKA_ID is `id`, if there is one.
bool FindPairById(Slot& slot, const Bytes& id, std::string* name, bool* sign) {
  // An empty ID matches nothing, so a certificate without CKA_ID gets a container of its own
  // rather than joining some pair that has no ID either.
  if (id.empty()) return false;
  std::vector<TokenObject> objects;
  if (ListObjects(slot, &objects) != CKR_OK) return false;
  for (const TokenObject& o : objects) {
    // Either half of a pair will do, as both carry the same container name and usage; the first
    // match ends the search.
    if (o.ref.cls != CKO_PUBLIC_KEY && o.ref.cls != CKO_PRIVATE_KEY) continue;
    Bytes v;
    bool sensitive = false;
    if (AttrValue(slot, o, CKA_ID, &v, &sensitive) && v == id) {
      *name = o.ref.name;
      *sign = o.ref.sign;
      return true;
    }
  }
  return false;
}

// Stores a certificate beside the key pair with the same CKA_ID, under that pair's usage, so that
// key and certificate share a container. Without such a pair it creates a container and stores the
// certificate there for signing.
CK_RV CreateCertificate(Slot& slot, const Template& t, CK_OBJECT_HANDLE* out) {
  CK_ULONG type = CKC_X_509;
  // The type may be left out and then means X.509; when present it must be well formed and say the
  // same.
  if (t.Find(CKA_CERTIFICATE_TYPE) && (!t.Ulong(CKA_CERTIFICATE_TYPE, &type) || type != CKC_X_509))
    return CKR_ATTRIBUTE_VALUE_INVALID;
  Bytes value, id, label;
  if (!t.Get(CKA_VALUE, &value) || value.empty()) return CKR_TEMPLATE_INCOMPLETE;
  // ID and label are optional, so the results are not tested; both stay empty when absent.
  t.Get(CKA_ID, &id);
  t.Get(CKA_LABEL, &label);
  const ObrFunctionList& api = Api();
  std::string name;
  bool sign = true;
  OBR_HANDLE hC = 0;
  const bool existing = FindPairById(slot, id, &name, &sign);
  if (existing) {
    if (const u32 rc = api.ObrOpenContainer(slot.hApp, name.c_str(), &hC); rc != RC_OK)
      return MapResult(rc);
  } else {
    name = FreshContainerName(slot.hApp, id, label);
    if (const CK_RV rv = NewContainer(slot, name, &hC); rv != CKR_OK) return rv;
  }
  const u32 rc = api.ObrWriteCert(hC, value.data(), static_cast<u32>(value.size()),
                                  sign ? OBR_CERT_SIGN : OBR_CERT_EXCHANGE);
  api.ObrCloseHandle(hC);
  if (rc != RC_OK) {
    // Only a container made by this call is rolled back. One that was found holds the user's key
    // pair, and deleting it would destroy that.
    if (!existing) api.ObrDeleteContainer(slot.hApp, name.c_str());
    return MapResult(rc);
  }
  // In an existing container the stored metadata stays as it is: the ID has already matched, and
  // the label of the template is not recorded.
  if (!existing) {
    if (const CK_RV rv = KeepMeta(slot, name, sign, id, label); rv != CKR_OK) {
      api.ObrDeleteContainer(slot.hApp, name.c_str());
      return rv;
    }
  }
  *out = HandleOf({slot.id, CKO_CERTIFICATE, name, sign});
  return CKR_OK;
}

// Stores a data object as a file of the application, with CKA_LABEL as the file name. The label is
// therefore required, and a missing value is accepted as empty.
CK_RV CreateData(Slot& slot, const Template& t, CK_OBJECT_HANDLE* out) {
  Bytes label;
  SecretBytes value;
  if (!t.Get(CKA_LABEL, &label) || label.empty()) return CKR_TEMPLATE_INCOMPLETE;
  t.GetSecret(CKA_VALUE, &value);
  const std::string name(label.begin(), label.end());
  // The name must fit 32 bytes and hold no zero byte, as it is passed as a C string. The name
  // kMetaFile is reserved for the module, so a data object cannot take its place.
  if (name.size() > 32 || name.find('\0') != std::string::npos || name == kMetaFile)
    return CKR_ATTRIBUTE_VALUE_INVALID;
  // An absent CKA_PRIVATE leaves the object readable without login; writing takes the user right
  // either way.
  const bool priv = t.Bool(CKA_PRIVATE) == 1;
  const ObrFunctionList& api = Api();
  // An empty value still gets a file of one byte, and the write below is then skipped.
  const u32 size = static_cast<u32>(std::max<std::size_t>(value.size(), 1));
  if (const u32 rc = api.ObrCreateFile(slot.hApp, name.c_str(), size,
                                       priv ? OBR_RIGHT_USER : OBR_RIGHT_ANYONE, OBR_RIGHT_USER, 0);
      rc != RC_OK)
    return MapResult(rc);
  OBR_HANDLE h = 0;
  u32 rc = api.ObrOpenFile(slot.hApp, name.c_str(), &h);
  if (rc == RC_OK && !value.empty())
    rc = api.ObrWriteFile(h, value.data(), 0, static_cast<u32>(value.size()));
  // A file that could not be opened or filled is deleted, so no half-made data object remains
  // under the name.
  if (rc != RC_OK) {
    api.ObrDeleteFile(slot.hApp, name.c_str());
    return MapResult(rc);
  }
  *out = HandleOf({slot.id, CKO_DATA, name, true});
  return CKR_OK;
}

// Imports a private key into a container of its own. Unlike a certificate it does not join an
// existing container, even where the ID matches; FreshContainerName picks a free name.
CK_RV CreatePrivateKey(Slot& slot, const Template& t, CK_OBJECT_HANDLE* out) {
  CK_ULONG keyType = 0;
  if (!t.Ulong(CKA_KEY_TYPE, &keyType)) return CKR_TEMPLATE_INCOMPLETE;
  if (keyType != CKK_RSA && keyType != CKK_EC) return CKR_ATTRIBUTE_VALUE_INVALID;
  Bytes id, label;
  t.Get(CKA_ID, &id);
  t.Get(CKA_LABEL, &label);
  // The exchange usage needs CKA_DECRYPT true and CKA_SIGN explicitly false. CKA_DECRYPT true with
  // CKA_SIGN absent still gives a signature key, because -1 is not 0.
  const bool sign = !(t.Bool(CKA_DECRYPT) == 1 && t.Bool(CKA_SIGN) == 0);
  const std::string name = FreshContainerName(slot.hApp, id, label);
  OBR_HANDLE hC = 0;
  if (const CK_RV rv = NewContainer(slot, name, &hC); rv != CKR_OK) return rv;
  // The importers check the key attributes only now, with the container already made, so even a
  // plain template error has to pass through the rollback below.
  CK_RV rv = keyType == CKK_RSA ? ImportRsa(hC, t, sign) : ImportSm2(hC, t, sign);
  // Closed whatever the import returned, since the rollback may delete the container next.
  Api().ObrCloseHandle(hC);
  if (rv == CKR_OK) rv = KeepMeta(slot, name, sign, id, label);
  if (rv != CKR_OK) {
    Api().ObrDeleteContainer(slot.hApp, name.c_str());
    return rv;
  }
  *out = HandleOf({slot.id, CKO_PRIVATE_KEY, name, sign});
  return CKR_OK;
}

// An SM4 session key from the template's value or, for generation, from the token's random
// numbers.
CK_RV CreateSecretKey(CK_SESSION_HANDLE hSession, Slot& slot, const Template& t, bool generate,
                      CK_OBJECT_HANDLE* out) {
  // Passing true reverses the CKA_TOKEN rule. This is the only check of the template on the way
  // here, so both callers rely on it.
  if (const CK_RV rv = t.Check(true); rv != CKR_OK) return rv;
  CK_ULONG keyType = CKK_OBR_SM4;
  // Generation already knows the key type from its mechanism, so the attribute may be absent
  // there; creation from a value requires it. A wrong type is an error in both, with a different
  // code.
  if (t.Find(CKA_KEY_TYPE) && (!t.Ulong(CKA_KEY_TYPE, &keyType) || keyType != CKK_OBR_SM4))
    return generate ? CKR_TEMPLATE_INCONSISTENT : CKR_ATTRIBUTE_VALUE_INVALID;
  if (!generate && !t.Find(CKA_KEY_TYPE)) return CKR_TEMPLATE_INCOMPLETE;
  // The key lives in the module's memory and is bound to its slot and session; no container and no
  // file is made for it.
  SecretKey key;
  key.slot = slot.id;
  key.session = hSession;
  t.Get(CKA_ID, &key.id);
  t.Get(CKA_LABEL, &key.label);
  if (generate) {
    // A value supplied for a key that is to be generated is a contradiction, and is refused rather
    // than ignored.
    if (t.Find(CKA_VALUE)) return CKR_TEMPLATE_INCONSISTENT;
    // The buffer gets its 16 bytes first, because the random numbers are written straight into it.
    key.value.assign(16, 0);
    if (const u32 rc = Api().ObrGetRand(slot.port, key.value.data(), 16); rc != RC_OK)
      return MapResult(rc);
  } else {
    if (!t.GetSecret(CKA_VALUE, &key.value)) return CKR_TEMPLATE_INCOMPLETE;
    if (key.value.size() != 16) return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  Module& m = M();
  // The handle is drawn once the key is complete, so a failed request uses up no handle and leaves
  // no entry in the map.
  const CK_OBJECT_HANDLE h = m.nextObject++;
  m.secretKeys.emplace(h, std::move(key));
  *out = h;
  return CKR_OK;
}

}  // namespace
}  // namespace obr::p11

using namespace obr;
using namespace obr::p11;

extern "C" {

// Generates a pair in a fresh container and returns a handle for each half. Both handles refer to
// the same container and usage and differ only in the object class.
CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                        CK_ATTRIBUTE_PTR pPubTemplate, CK_ULONG ulPubCount,
                        CK_ATTRIBUTE_PTR pPriTemplate, CK_ULONG ulPriCount,
                        CK_OBJECT_HANDLE_PTR phPub, CK_OBJECT_HANDLE_PTR phPri) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (pMechanism == nullptr || phPub == nullptr || phPri == nullptr) return CKR_ARGUMENTS_BAD;
    const Template pub{pPubTemplate, ulPubCount}, pri{pPriTemplate, ulPriCount};
    // Both templates are judged before the session, so a contradictory template is reported even
    // for a session that could not write.
    if (const CK_RV rv = pub.Check(); rv != CKR_OK) return rv;
    if (const CK_RV rv = pri.Check(); rv != CKR_OK) return rv;
    if (const CK_RV rv = WritableSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    u32 alg = 0;
    if (pMechanism->mechanism == CKM_RSA_PKCS_KEY_PAIR_GEN) {
      CK_ULONG bits = 0;
      if (!pub.Ulong(CKA_MODULUS_BITS, &bits)) return CKR_TEMPLATE_INCOMPLETE;
      if (bits != 1024 && bits != 2048) return CKR_KEY_SIZE_RANGE;
      Bytes e;
      // The exponent is optional, but if given it must be 65537, as the generation call takes
      // none. 01 00 01 and 00 01 00 01 both pass, since leading zeros are skipped.
      if (pub.Get(CKA_PUBLIC_EXPONENT, &e)) {
        const auto first = std::find_if(e.begin(), e.end(), [](u8 b) { return b != 0; });
        if (Bytes(first, e.end()) != Bytes{0x01, 0x00, 0x01}) return CKR_TEMPLATE_INCONSISTENT;
      }
      alg = bits == 1024 ? ASYM_ALG_RSA1024 : ASYM_ALG_RSA2048;
    } else if (pMechanism->mechanism == CKM_EC_KEY_PAIR_GEN) {
      Bytes params;
      if (!pub.Get(CKA_EC_PARAMS, &params)) return CKR_TEMPLATE_INCOMPLETE;
      if (params != Bytes(OBR_CKA_EC_PARAMS_SM2, OBR_CKA_EC_PARAMS_SM2 + OBR_CKA_EC_PARAMS_SM2_LEN))
        return CKR_CURVE_NOT_SUPPORTED;
      alg = ASYM_ALG_ECC;
    } else {
      return CKR_MECHANISM_INVALID;
    }
    Bytes id, label;
    // One container means one ID and one label for both halves. The private template takes
    // precedence and the public one fills in what it lacks.
    if (!pri.Get(CKA_ID, &id)) pub.Get(CKA_ID, &id);
    if (!pri.Get(CKA_LABEL, &label)) pub.Get(CKA_LABEL, &label);
    // The exchange pair only for a key asked to decrypt and not to sign.
    const bool sign = !(pri.Bool(CKA_DECRYPT) == 1 && pri.Bool(CKA_SIGN) == 0);
    const std::string name = FreshContainerName(slot->hApp, id, label);
    OBR_HANDLE hC = 0;
    if (const CK_RV rv = NewContainer(*slot, name, &hC); rv != CKR_OK) return rv;
    const u32 rc = Api().ObrAsymGenKey(hC, nullptr, nullptr, alg, sign ? OBR_GEN_SIGN : OBR_GEN_EXCHANGE);
    Api().ObrCloseHandle(hC);
    CK_RV rv = rc == RC_OK ? CKR_OK : MapResult(rc);
    if (rv == CKR_OK) rv = KeepMeta(*slot, name, sign, id, label);
    // Metadata that cannot be stored undoes the generation too, so the caller does not get a pair
    // that has lost its ID or label. The output handles are written only after this point.
    if (rv != CKR_OK) {
      Api().ObrDeleteContainer(slot->hApp, name.c_str());
      return rv;
    }
    *phPub = HandleOf({slot->id, CKO_PUBLIC_KEY, name, sign});
    *phPri = HandleOf({slot->id, CKO_PRIVATE_KEY, name, sign});
    return CKR_OK;
  });
}

CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                     CK_OBJECT_HANDLE_PTR phObject) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (phObject == nullptr) return CKR_ARGUMENTS_BAD;
    const Template t{pTemplate, ulCount};
    CK_ULONG cls = 0;
    if (!t.Ulong(CKA_CLASS, &cls)) return pTemplate == nullptr && ulCount != 0 ? CKR_ARGUMENTS_BAD
                                                                             : CKR_TEMPLATE_INCOMPLETE;
    // Secret keys branch off before the common checks: they must not be token objects, and they
    // need a valid session but neither write access nor a login.
    if (cls == CKO_SECRET_KEY) {
      if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
      return CreateSecretKey(hSession, *slot, t, false, phObject);
    }
    // The remaining classes are stored on the token, so the template must not deny that and the
    // session must be writable with the user logged in.
    if (const CK_RV rv = t.Check(); rv != CKR_OK) return rv;
    if (const CK_RV rv = WritableSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    switch (cls) {
      case CKO_CERTIFICATE: return CreateCertificate(*slot, t, phObject);
      case CKO_DATA: return CreateData(*slot, t, phObject);
      case CKO_PRIVATE_KEY: return CreatePrivateKey(*slot, t, phObject);
      default: return CKR_TEMPLATE_INCONSISTENT;  // a public key alone has no place on the token
    }
  });
}

CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                    CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (pMechanism == nullptr || phKey == nullptr) return CKR_ARGUMENTS_BAD;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if (pMechanism->mechanism != CKM_OBR_SM4_KEY_GEN) return CKR_MECHANISM_INVALID;
    // The key length is fixed, so this mechanism takes no parameter.
    if (pMechanism->ulParameterLen != 0) return CKR_MECHANISM_PARAM_INVALID;
    return CreateSecretKey(hSession, *slot, Template{pTemplate, ulCount}, true, phKey);
  });
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    // Secret keys are looked up first because they exist only in the module. Destroying one does
    // not touch the token and works in a read-only session without a login.
    if (auto k = M().secretKeys.find(hObject); k != M().secretKeys.end()) {
      if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
      // Another session of the same slot may destroy the key; a session of a different slot gets
      // the answer for an unknown handle.
      if (k->second.slot != slot->id) return CKR_OBJECT_HANDLE_INVALID;
      M().secretKeys.erase(k);
      return CKR_OK;
    }
    if (const CK_RV rv = WritableSession(hSession, &s, &slot); rv != CKR_OK) {
      if (rv == CKR_SESSION_READ_ONLY || rv == CKR_USER_NOT_LOGGED_IN) {
        // The handle is judged first where it names nothing.
        if (Session* s2 = nullptr; GetSession(hSession, &s2, &slot) == CKR_OK) {
          TokenObject probe;
          // Thus an unknown handle in a read-only session reports the invalid handle, while an
          // existing object reports the read-only error.
          if (DescribeObject(*slot, hObject, &probe) != CKR_OK) return CKR_OBJECT_HANDLE_INVALID;
        }
      }
      return rv;
    }
    TokenObject obj;
    if (const CK_RV rv = DescribeObject(*slot, hObject, &obj); rv != CKR_OK) return rv;
    const ObrFunctionList& api = Api();
    const std::string& name = obj.ref.name;
    const bool sign = obj.ref.sign;
    u32 rc = RC_OK;
    if (obj.ref.cls == CKO_DATA) {
      rc = api.ObrDeleteFile(slot->hApp, name.c_str());
    } else if (obj.ref.cls == CKO_PUBLIC_KEY) {
      return CKR_ACTION_PROHIBITED;  // it goes with its private key
    } else {
      OBR_HANDLE hC = 0;
      rc = api.ObrOpenContainer(slot->hApp, name.c_str(), &hC);
      // The container is closed again even when the deletion failed, and before DeleteIfEmpty
      // opens it for itself.
      if (rc == RC_OK) {
        rc = obj.ref.cls == CKO_PRIVATE_KEY
                 ? api.ObrDeleteAsymKey(hC, sign ? OBR_KEY_SIGN_PRIVATE : OBR_KEY_EXCH_PRIVATE)
                 : api.ObrDeleteCert(hC, sign ? OBR_CERT_SIGN : OBR_CERT_EXCHANGE);
        api.ObrCloseHandle(hC);
      }
      if (rc == RC_OK) {
        DeleteIfEmpty(*slot, name);
        if (obj.ref.cls == CKO_PRIVATE_KEY) {
          // Opening the container again shows whether DeleteIfEmpty removed it. If it is gone its
          // metadata goes too; if a certificate kept it alive, the metadata stays.
          OBR_HANDLE probe = 0;
          if (api.ObrOpenContainer(slot->hApp, name.c_str(), &probe) != RC_OK)
            StoreMeta(slot->hApp, name, sign, nullptr);
          else
            api.ObrCloseHandle(probe);
        }
      }
    }
    // On failure the handle stays registered, so the caller can still name the object and try
    // again.
    if (rc != RC_OK) return MapResult(rc);
    Forget(hObject);
    // The public half went with the private key, so its handle must be dropped as well; otherwise
    // it would go on naming a key that no longer exists.
    if (obj.ref.cls == CKO_PRIVATE_KEY) Forget(HandleOf({slot->id, CKO_PUBLIC_KEY, name, sign}));
    return CKR_OK;
  });
}

}  // extern "C"
