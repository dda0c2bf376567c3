/*
 * Turns the containers, files and session secret keys of a slot into objects with attribute lists.
 * ListObjects builds them all from the token and gives each token object a handle through
 * HandleOf; DescribeObject goes the other way, from a handle to its reference, and rebuilds just
 * that container or file. AttrValue then reads from the finished list. Only the handle tables in
 * the Module outlive a call, so a description reflects the token and the login state at that
 * moment. These functions take no lock themselves and rely on the caller holding it.
 */
#include "objects.h"

#include <algorithm>
#include <cstring>

#include "meta.h"

namespace obr::p11 {

// Orders references as keys of the handle table. The usage has to take part: without it the
// signature and exchange keys of one container would compare equal and share a handle.
bool ObjectRef::operator<(const ObjectRef& o) const {
  if (slot != o.slot) return slot < o.slot;
  if (cls != o.cls) return cls < o.cls;
  if (name != o.name) return name < o.name;
  return sign < o.sign;
}

// The same reference gets the same handle on every listing, so handles a client holds stay usable.
// Both tables are filled together, because RefOf needs the reverse direction.
CK_OBJECT_HANDLE HandleOf(const ObjectRef& ref) {
  Module& m = M();
  auto it = m.handles.find(ref);
  if (it != m.handles.end()) return it->second;
  const CK_OBJECT_HANDLE h = m.nextObject++;
  m.handles.emplace(ref, h);
  m.refs.emplace(h, ref);
  return h;
}

// Null for a handle HandleOf never gave out. A reference found here does not prove that the object
// still exists; DescribeObject checks that.
const ObjectRef* RefOf(CK_OBJECT_HANDLE h) {
  auto it = M().refs.find(h);
  return it == M().refs.end() ? nullptr : &it->second;
}

// Copies the native representation, since PKCS #11 passes a CK_ULONG attribute in the host's own
// size and byte order.
Bytes UlongBytes(CK_ULONG v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

Bytes BoolBytes(bool v) { return Bytes{static_cast<u8>(v ? CK_TRUE : CK_FALSE)}; }

namespace {

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A multi-string of names within `len` bytes.
std::vector<std::string> SplitNames(const std::vector<char>& list, std::size_t len) {
  std::vector<std::string> names;
  // The reported length may not exceed the buffer, whatever the middleware returned.
  len = std::min(len, list.size());
  // An empty name ends the list. For "ab\0cd\0\0" the names start at 0 and 3, and the zero at 6
  // stops the loop. strnlen keeps an unterminated last name within bounds.
  for (std::size_t at = 0; at < len && list[at] != '\0';) {
    const std::size_t n = strnlen(&list[at], len - at);
    names.emplace_back(&list[at], n);
    at += n + 1;
  }
  return names;
}

std::vector<std::string> FileNames(OBR_HANDLE hApp) {
  u32 len = 0;
  // The first call asks for the length only. Lengths above 1 MiB (1 << 20) are refused before
  // allocating, and any failure looks like an application without files.
  if (Api().ObrEnumFiles(hApp, nullptr, &len) != RC_OK || len == 0 || len > 1u << 20) return {};
  std::vector<char> list(len + 2, '\0');
  u32 size = len + 2;
  if (Api().ObrEnumFiles(hApp, list.data(), &size) != RC_OK) return {};
  return SplitNames(list, size);
}

// What is read from one key pair of a container, held so that the container can be closed before
// objects are built. A certificate may be present without a key, and the reverse.
struct PairInfo {
  bool present = false;
  CK_KEY_TYPE keyType = 0;
  u32 bits = 0;
  Bytes modulus, exponent, x, y;
  bool cert = false;
  Bytes certDer;
};

bool ReadPair(OBR_HANDLE hC, bool sign, PairInfo* p) {
  u8 blob[OBR_PUBKEY_QUERY_LEN] = {};
  u32 len = sizeof blob;
  if (Api().ObrReadPubKey(hC, blob, &len, sign ? OBR_KEY_SIGN_PUBLIC : OBR_KEY_EXCH_PUBLIC) != RC_OK)
    return false;
  // The header must be complete before its algorithm and bit length are trusted to choose a
  // layout.
  if (len < sizeof(PubKeyBlobHead)) return false;
  PubKeyBlobHead head;
  std::memcpy(&head, blob, sizeof head);
  if (head.m_u4AlgID == ASYM_ALG_ECC) {
    if (head.m_u4BitLen != 256 || len < OBR_PUBKEY_ECC_LEN(256)) return false;
    p->keyType = CKK_EC;
    p->bits = 256;
    // After the 8-byte header come two 32-byte coordinates: x in bytes 8 to 39, y in 40 to 71.
    p->x.assign(blob + 8, blob + 40);
    p->y.assign(blob + 40, blob + 72);
    return true;
  }
  const u32 bits = head.m_u4BitLen;
  if ((bits != 1024 && bits != 2048) || len < OBR_PUBKEY_RSA_LEN(bits)) return false;
  p->keyType = CKK_RSA;
  p->bits = bits;
  const u8* e = blob + 8;
  // PKCS #11 wants big integers without leading zeros. The exponent 00 01 00 01 becomes 01 00 01;
  // stopping at 3 leaves at least one byte even if all are zero.
  std::size_t skip = 0;
  while (skip < 3 && e[skip] == 0) ++skip;
  p->exponent.assign(e + skip, e + 4);
  // The modulus follows the 4-byte exponent at offset 12 and takes bits / 8 bytes, 256 for a
  // 2048-bit key.
  p->modulus.assign(blob + 12, blob + 12 + bits / 8);
  return true;
}

bool ReadCert(OBR_HANDLE hC, bool sign, Bytes* der) {
  const u32 flag = sign ? OBR_CERT_SIGN : OBR_CERT_EXCHANGE;
  u32 len = 0;
  // Asks for the length first, and refuses an empty certificate or one above 64 KiB.
  if (Api().ObrReadCert(hC, nullptr, &len, flag) != RC_OK || len == 0 || len > 65536) return false;
  der->assign(len, 0);
  if (Api().ObrReadCert(hC, der->data(), &len, flag) != RC_OK) return false;
  // The second call may report fewer bytes than the first; the vector is cut to that and never
  // grown.
  der->resize(std::min<std::size_t>(len, der->size()));
  return true;
}

void Common(TokenObject& o, CK_OBJECT_CLASS cls, bool priv, const Bytes& label) {
  o.isPrivate = priv;
  o.attrs.push_back({CKA_CLASS, UlongBytes(cls)});
  o.attrs.push_back({CKA_TOKEN, BoolBytes(true)});
  o.attrs.push_back({CKA_PRIVATE, BoolBytes(priv)});
  o.attrs.push_back({CKA_MODIFIABLE, BoolBytes(false)});
  o.attrs.push_back({CKA_COPYABLE, BoolBytes(false)});
  o.attrs.push_back({CKA_DESTROYABLE, BoolBytes(true)});
  o.attrs.push_back({CKA_LABEL, label});
}

Bytes EcPoint(const PairInfo& p) {
  // A DER octet string around the point: tag 04, length 0x41 = 65, then 04 for an uncompressed
  // point and two 32-byte coordinates, 67 bytes in all.
  Bytes pt{0x04, 0x41, 0x04};
  pt.insert(pt.end(), p.x.begin(), p.x.end());
  pt.insert(pt.end(), p.y.begin(), p.y.end());
  return pt;
}

const Bytes& Sm2Params() {
  static const Bytes params(OBR_CKA_EC_PARAMS_SM2, OBR_CKA_EC_PARAMS_SM2 + OBR_CKA_EC_PARAMS_SM2_LEN);
  return params;
}

// Attributes shared by the private and public half. The plain fields are filled as well as the
// list, so code that uses the key need not parse attributes.
void KeyCommon(TokenObject& o, const PairInfo& p, const Bytes& id) {
  o.keyType = p.keyType;
  o.bits = p.bits;
  o.x = p.x;
  o.y = p.y;
  o.attrs.push_back({CKA_KEY_TYPE, UlongBytes(p.keyType)});
  o.attrs.push_back({CKA_ID, id});
  // The empty values are deliberate entries: AttrValue then answers with length 0 instead of
  // reporting an unknown attribute.
  o.attrs.push_back({CKA_START_DATE, {}});
  o.attrs.push_back({CKA_END_DATE, {}});
  o.attrs.push_back({CKA_DERIVE, BoolBytes(false)});
  o.attrs.push_back({CKA_LOCAL, BoolBytes(false)});
  o.attrs.push_back({CKA_SUBJECT, {}});
  if (p.keyType == CKK_RSA) {
    o.attrs.push_back({CKA_MODULUS, p.modulus});
    o.attrs.push_back({CKA_MODULUS_BITS, UlongBytes(p.bits)});
    o.attrs.push_back({CKA_PUBLIC_EXPONENT, p.exponent});
  } else {
    o.attrs.push_back({CKA_EC_PARAMS, Sm2Params()});
    o.attrs.push_back({CKA_EC_POINT, EcPoint(p)});
  }
}

void AddContainer(Slot& slot, const std::string& name, const std::vector<MetaEntry>& meta,
                  std::vector<TokenObject>* out) {
  const ObrFunctionList& api = Api();
  OBR_HANDLE hC = 0;
  // A container that cannot be opened adds nothing, and the listing goes on with the next one.
  if (api.ObrOpenContainer(slot.hApp, name.c_str(), &hC) != RC_OK) return;
  ContainerAttrRecord attr{};
  PairInfo pairs[2];  // [0] signature, [1] exchange
  if (api.ObrGetContainerAttr(hC, &attr) == RC_OK) {
    const bool has[2] = {attr.m_u1HasSignKey != 0, attr.m_u1HasExchKey != 0};
    const bool cert[2] = {attr.m_u4SignCertStored != 0, attr.m_u4ExchCertStored != 0};
    for (int i = 0; i < 2; ++i) {
      // A pair whose public key cannot be read stays absent, so neither of its key objects is
      // listed.
      if (has[i]) pairs[i].present = ReadPair(hC, i == 0, &pairs[i]);
      if (cert[i]) pairs[i].cert = ReadCert(hC, i == 0, &pairs[i].certDer);
    }
  }
  // Everything needed is now in `pairs`, so the handle is released before the objects are built.
  api.ObrCloseHandle(hC);
  for (int i = 0; i < 2; ++i) {
    const bool sign = i == 0;
    // The container name is the default for both; entries from the metadata file override it
    // below.
    Bytes id = TextBytes(name);
    Bytes label = TextBytes(name);
    // Both pairs of one container would otherwise share an ID; the exchange pair then takes
    // the name with a suffix.
    if (!sign && pairs[0].present && pairs[1].present) id = TextBytes(name + "/exchange");
    for (const MetaEntry& e : meta) {
      if (e.container != name || e.sign != sign) continue;
      // An empty stored field does not replace the default, so ID and label fall back separately.
      if (!e.id.empty()) id = e.id;
      if (!e.label.empty()) label = TextBytes(e.label);
    }
    const PairInfo& p = pairs[i];
    if (p.present) {
      const bool rsa = p.keyType == CKK_RSA;
      // Private keys exist for the client only while the user is logged in; public keys and
      // certificates are listed regardless.
      if (slot.login == CKU_USER) {
        TokenObject pri;
        pri.ref = {slot.id, CKO_PRIVATE_KEY, name, sign};
        Common(pri, CKO_PRIVATE_KEY, true, label);
        KeyCommon(pri, p, id);
        pri.attrs.push_back({CKA_SENSITIVE, BoolBytes(true)});
        pri.attrs.push_back({CKA_DECRYPT, BoolBytes(true)});
        pri.attrs.push_back({CKA_SIGN, BoolBytes(true)});
        pri.attrs.push_back({CKA_SIGN_RECOVER, BoolBytes(false)});
        pri.attrs.push_back({CKA_UNWRAP, BoolBytes(false)});
        pri.attrs.push_back({CKA_EXTRACTABLE, BoolBytes(false)});
        pri.attrs.push_back({CKA_ALWAYS_SENSITIVE, BoolBytes(true)});
        pri.attrs.push_back({CKA_NEVER_EXTRACTABLE, BoolBytes(true)});
        pri.attrs.push_back({CKA_ALWAYS_AUTHENTICATE, BoolBytes(false)});
        pri.attrs.push_back({CKA_WRAP_WITH_TRUSTED, BoolBytes(false)});
        if (rsa) {
          // Secret components are listed with no value and marked sensitive, so a client gets
          // CKR_ATTRIBUTE_SENSITIVE rather than an invalid type.
          for (CK_ATTRIBUTE_TYPE t : {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2,
                                      CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT})
            pri.attrs.push_back({t, {}, true});
        } else {
          pri.attrs.push_back({CKA_VALUE, {}, true});
        }
        out->push_back(std::move(pri));
      }
      TokenObject pub;
      pub.ref = {slot.id, CKO_PUBLIC_KEY, name, sign};
      Common(pub, CKO_PUBLIC_KEY, false, label);
      KeyCommon(pub, p, id);
      pub.attrs.push_back({CKA_ENCRYPT, BoolBytes(true)});
      pub.attrs.push_back({CKA_VERIFY, BoolBytes(true)});
      pub.attrs.push_back({CKA_VERIFY_RECOVER, BoolBytes(false)});
      pub.attrs.push_back({CKA_WRAP, BoolBytes(false)});
      pub.attrs.push_back({CKA_TRUSTED, BoolBytes(false)});
      out->push_back(std::move(pub));
    }
    // Outside the key branch, so a certificate without a readable key pair is still listed. It
    // takes the same ID as its pair, which lets clients match the two.
    if (p.cert) {
      TokenObject c;
      c.ref = {slot.id, CKO_CERTIFICATE, name, sign};
      Common(c, CKO_CERTIFICATE, false, label);
      Bytes subject, issuer, serial;
      CertificateFields(p.certDer, &subject, &issuer, &serial);
      c.attrs.push_back({CKA_CERTIFICATE_TYPE, UlongBytes(CKC_X_509)});
      c.attrs.push_back({CKA_TRUSTED, BoolBytes(false)});
      c.attrs.push_back({CKA_CERTIFICATE_CATEGORY, UlongBytes(0)});
      c.attrs.push_back({CKA_ID, id});
      c.attrs.push_back({CKA_SUBJECT, subject});
      c.attrs.push_back({CKA_ISSUER, issuer});
      c.attrs.push_back({CKA_SERIAL_NUMBER, serial});
      c.attrs.push_back({CKA_VALUE, p.certDer});
      c.attrs.push_back({CKA_START_DATE, {}});
      c.attrs.push_back({CKA_END_DATE, {}});
      out->push_back(std::move(c));
    }
  }
}

void AddFile(Slot& slot, const std::string& name, std::vector<TokenObject>* out) {
  OBR_HANDLE h = 0;
  if (Api().ObrOpenFile(slot.hApp, name.c_str(), &h) != RC_OK) return;
  FileAttrRecord attr{};
  if (Api().ObrGetFileAttr(h, &attr) != RC_OK) return;
  // A file not readable by anyone is a private object, and is left out entirely unless the user is
  // logged in.
  const bool priv = attr.m_u4ReadRight != OBR_RIGHT_ANYONE;
  if (priv && slot.login != CKU_USER) return;
  TokenObject o;
  // Usage means nothing for a file; it is fixed to true so that the same file always yields the
  // same reference.
  o.ref = {slot.id, CKO_DATA, name, true};
  Common(o, CKO_DATA, priv, TextBytes(name));
  o.attrs.push_back({CKA_APPLICATION, TextBytes(slot.app)});
  o.attrs.push_back({CKA_OBJECT_ID, {}});
  o.attrs.push_back({CKA_VALUE, {}});  // read when asked for (AttrValue)
  out->push_back(std::move(o));
}

void AddSecretKey(CK_OBJECT_HANDLE h, const SecretKey& k, std::vector<TokenObject>* out) {
  TokenObject o;
  // The handle comes from the secretKeys table, not from HandleOf: the reference has no name, so
  // all such keys of a slot would share one.
  o.handle = h;
  o.keyType = CKK_OBR_SM4;
  o.bits = 128;
  o.ref.cls = CKO_SECRET_KEY;
  o.ref.slot = k.slot;
  o.isPrivate = false;
  o.attrs.push_back({CKA_CLASS, UlongBytes(CKO_SECRET_KEY)});
  o.attrs.push_back({CKA_TOKEN, BoolBytes(false)});
  o.attrs.push_back({CKA_PRIVATE, BoolBytes(false)});
  o.attrs.push_back({CKA_MODIFIABLE, BoolBytes(false)});
  o.attrs.push_back({CKA_COPYABLE, BoolBytes(false)});
  o.attrs.push_back({CKA_DESTROYABLE, BoolBytes(true)});
  o.attrs.push_back({CKA_LABEL, k.label});
  o.attrs.push_back({CKA_ID, k.id});
  o.attrs.push_back({CKA_KEY_TYPE, UlongBytes(CKK_OBR_SM4)});
  // In bytes, while `bits` above holds 128 for the same key.
  o.attrs.push_back({CKA_VALUE_LEN, UlongBytes(16)});
  o.attrs.push_back({CKA_VALUE, {}, true});
  for (CK_ATTRIBUTE_TYPE t : {CKA_ENCRYPT, CKA_DECRYPT, CKA_SENSITIVE, CKA_ALWAYS_SENSITIVE,
                              CKA_NEVER_EXTRACTABLE})
    o.attrs.push_back({t, BoolBytes(true)});
  for (CK_ATTRIBUTE_TYPE t : {CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP, CKA_DERIVE,
                              CKA_EXTRACTABLE, CKA_LOCAL})
    o.attrs.push_back({t, BoolBytes(false)});
  out->push_back(std::move(o));
}

}  // namespace

std::vector<std::string> ContainerNames(OBR_HANDLE hApp) {
  u32 len = 0;
  if (Api().ObrEnumContainer(hApp, nullptr, &len) != RC_OK || len == 0 || len > 1u << 20) return {};
  // The two spare zero bytes keep the list terminated even if the middleware leaves out the final
  // zeros.
  std::vector<char> list(len + 2, '\0');
  u32 size = len;
  if (Api().ObrEnumContainer(hApp, list.data(), &size) != RC_OK) return {};
  return SplitNames(list, size);
}

CK_RV ListObjects(Slot& slot, std::vector<TokenObject>* out) {
  if (const CK_RV rv = OpenApp(slot); rv != CKR_OK) return rv;
  const std::vector<MetaEntry> meta = LoadMeta(slot.hApp);
  for (const std::string& name : ContainerNames(slot.hApp)) AddContainer(slot, name, meta, out);
  // The module's own metadata file is hidden from clients here, and in DescribeObject as well.
  for (const std::string& name : FileNames(slot.hApp))
    if (name != kMetaFile) AddFile(slot, name, out);
  // Must come before the secret keys are added, since this loop would overwrite the handles they
  // already have.
  for (TokenObject& o : *out) o.handle = HandleOf(o.ref);
  for (auto& [h, k] : M().secretKeys)
    if (k.slot == slot.id) AddSecretKey(h, k, out);
  return CKR_OK;
}

CK_RV DescribeObject(Slot& slot, CK_OBJECT_HANDLE h, TokenObject* out) {
  if (auto k = M().secretKeys.find(h); k != M().secretKeys.end()) {
    // A handle is valid only in its own slot, so a session on another slot cannot reach the key.
    if (k->second.slot != slot.id) return CKR_OBJECT_HANDLE_INVALID;
    std::vector<TokenObject> one;
    AddSecretKey(h, k->second, &one);
    *out = std::move(one.front());
    return CKR_OK;
  }
  const ObjectRef* ref = RefOf(h);
  if (ref == nullptr || ref->slot != slot.id) return CKR_OBJECT_HANDLE_INVALID;
  if (const CK_RV rv = OpenApp(slot); rv != CKR_OK) return rv;
  std::vector<TokenObject> found;
  if (ref->cls == CKO_DATA) {
    if (ref->name != kMetaFile) AddFile(slot, ref->name, &found);
  } else {
    // Rebuilds all objects of the container, up to six, from which the loop below picks the one
    // with the right class and usage.
    AddContainer(slot, ref->name, LoadMeta(slot.hApp), &found);
  }
  for (TokenObject& o : found) {
    if (o.ref.cls == ref->cls && o.ref.sign == ref->sign) {
      o.handle = h;
      *out = std::move(o);
      return CKR_OK;
    }
  }
  // Reached when the object was deleted or, for private ones, when the user is no longer logged
  // in, although the reference is still on record.
  return CKR_OBJECT_HANDLE_INVALID;
}

// The first entry of the type decides. False means the object has no such attribute; a sensitive
// one returns true with the flag set, so callers must test both.
bool AttrValue(Slot& slot, const TokenObject& obj, CK_ATTRIBUTE_TYPE type, Bytes* value,
               bool* sensitive) {
  for (const Attr& a : obj.attrs) {
    if (a.type != type) continue;
    *sensitive = a.sensitive;
    if (obj.ref.cls == CKO_DATA && type == CKA_VALUE) {
      // File contents are read only now, so a listing does not load every file. A failed read is
      // reported as sensitive, which keeps it apart from an empty file.
      if (ReadWholeFile(slot.hApp, obj.ref.name, value) != CKR_OK) *sensitive = true;
    } else {
      *value = a.value;
    }
    return true;
  }
  return false;
}

}  // namespace obr::p11
