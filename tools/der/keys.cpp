/*
 * Reads and writes RSA and SM2 keys as DER. Public keys travel as an AlgorithmIdentifier followed
 * by a BIT STRING, whose bytes are a nested SEQUENCE for RSA and a bare 65-byte point for SM2.
 * ParsePrivateKey looks at the first tags to tell the private forms apart, then hands either the
 * whole input or the inner OCTET STRING to the RSA or EC parser. Parsers fill their output as they
 * go, so a key is meaningful only when kOk comes back.
 */
#include "der/keys.h"

#include <algorithm>

namespace obr::der {
namespace {

void Put(SecretBytes* to, View from) { to->assign(from.begin(), from.end()); }

// The point 04||X||Y of the SM2 curve.
Error ReadPoint(View bits, Sm2PublicKey* key) {
  // The size is 1 + 2 * 32 = 65 bytes: the form byte and two full coordinates.
  if (bits.size() != 1 + 2 * kSm2Bytes) return Error::kUnsupported;  // compressed, or another curve
  // 04 marks an uncompressed point; the hybrid forms 06 and 07 have the same length and are
  // refused here.
  if (bits[0] != 0x04) return Error::kUnsupported;
  std::copy(bits.begin() + 1, bits.begin() + 1 + kSm2Bytes, key->x.begin());
  std::copy(bits.begin() + 1 + kSm2Bytes, bits.end(), key->y.begin());
  return Error::kOk;
}

void WriteAlgorithm(Writer& w, View algorithm, bool sm2Curve) {
  const std::size_t alg = w.Begin();
  w.Oid(algorithm);
  if (sm2Curve) {
    w.Oid(oid::kSm2Curve);
  } else {
    w.Null();
  }
  w.End(alg);
}

// The algorithm of an AlgorithmIdentifier: RSA (NULL or absent parameters) or SM2 (id-ecPublicKey
// naming the SM2 curve; also the SM2 curve OID standing as the algorithm itself).
Error ReadAlgorithm(Reader& r, KeyType* type) {
  // Each branch below reads only its own parameters; the check for leftover elements is shared and
  // sits in the last return.
  Reader alg;
  if (!r.Enter(&alg)) return Error::kMalformed;
  View algorithm;
  if (!alg.Oid(&algorithm)) return Error::kMalformed;
  if (Equal(algorithm, oid::kRsaEncryption)) {
    if (!alg.Empty() && !alg.Null()) return Error::kMalformed;
    *type = KeyType::kRsa;
  } else if (Equal(algorithm, oid::kEcPublicKey)) {
    View curve;
    // A failed Oid leaves the cursor in place, so Empty can tell missing parameters (malformed)
    // from parameters in another form, such as a SEQUENCE spelling out the curve (unsupported).
    if (!alg.Oid(&curve)) return alg.Empty() ? Error::kMalformed : Error::kUnsupported;
    if (!Equal(curve, oid::kSm2Curve)) return Error::kUnsupported;
    *type = KeyType::kSm2;
  } else if (Equal(algorithm, oid::kSm2Curve)) {  // some writers name the curve as the algorithm
    if (!alg.Empty() && !alg.Null()) return Error::kMalformed;
    *type = KeyType::kSm2;
  } else {
    return Error::kUnsupported;
  }
  return alg.Empty() ? Error::kOk : Error::kMalformed;
}

}  // namespace

const char* ErrorText(Error e) {
  switch (e) {
    case Error::kOk: return "ok";
    case Error::kMalformed: return "malformed DER";
    case Error::kUnsupported: return "an algorithm, curve or form that is not supported";
    case Error::kEncrypted: return "an encrypted private key";
  }
  // Reached only for a value outside the enum. The switch has no default, which lets compilers
  // warn when a new Error has no text.
  return "unknown error";
}

Bytes RsaPublicKeyDer(const RsaPublicKey& key) {
  Writer w;
  const std::size_t seq = w.Begin();
  w.Unsigned(key.n);
  w.Unsigned(key.e);
  w.End(seq);
  return w.Take();
}

Bytes RsaSubjectPublicKeyInfo(const RsaPublicKey& key) {
  Writer w;
  const std::size_t spki = w.Begin();
  WriteAlgorithm(w, oid::kRsaEncryption, false);
  // The temporary Bytes lives until the end of this statement, so the view BitString takes of it
  // stays valid while it is copied.
  w.BitString(RsaPublicKeyDer(key));
  w.End(spki);
  return w.Take();
}

Bytes Sm2CurveParameters() {
  Writer w;
  w.Oid(oid::kSm2Curve);
  return w.Take();
}

namespace {
std::array<u8, 1 + 2 * kSm2Bytes> Point(const Sm2PublicKey& key) {
  std::array<u8, 1 + 2 * kSm2Bytes> point;
  point[0] = 0x04;
  std::copy(key.x.begin(), key.x.end(), point.begin() + 1);
  std::copy(key.y.begin(), key.y.end(), point.begin() + 1 + kSm2Bytes);
  return point;
}
}  // namespace

Bytes Sm2PointOctetString(const Sm2PublicKey& key) {
  Writer w;
  w.OctetString(Point(key));
  return w.Take();
}

Error ParseSm2Point(View in, Sm2PublicKey* key) {
  // 04 is both the uncompressed-point byte and the OCTET STRING tag, so the length decides. A
  // wrapped point is 67 bytes (04 41 04 ...), while a 65-byte OCTET STRING would hold only 63
  // bytes and could not be a point.
  if (in.size() == 1 + 2 * kSm2Bytes && in[0] == 0x04) return ReadPoint(in, key);
  Reader r(in);
  View inner;
  if (!r.OctetString(&inner) || !r.Empty()) return Error::kMalformed;
  return ReadPoint(inner, key);
}

Bytes Sm2SubjectPublicKeyInfo(const Sm2PublicKey& key) {
  Writer w;
  const std::size_t spki = w.Begin();
  WriteAlgorithm(w, oid::kEcPublicKey, true);
  w.BitString(Point(key));
  w.End(spki);
  return w.Take();
}

Bytes SubjectPublicKeyInfo(const PublicKey& key) {
  return key.type == KeyType::kRsa ? RsaSubjectPublicKeyInfo(key.rsa) : Sm2SubjectPublicKeyInfo(key.sm2);
}

Error ParseRsaPublicKey(View der, RsaPublicKey* key) {
  Reader top(der), seq;
  View n, e;
  if (!top.Enter(&seq) || !top.Empty()) return Error::kMalformed;
  if (!seq.Unsigned(&n) || !seq.Unsigned(&e) || !seq.Empty()) return Error::kMalformed;
  // Zero reads as an empty magnitude, so a zero modulus or exponent is refused.
  if (n.empty() || e.empty()) return Error::kMalformed;
  key->n.assign(n.begin(), n.end());
  key->e.assign(e.begin(), e.end());
  return Error::kOk;
}

Error ParseSubjectPublicKeyInfo(View der, PublicKey* key) {
  Reader top(der), spki;
  if (!top.Enter(&spki) || !top.Empty()) return Error::kMalformed;
  KeyType type;
  if (Error e = ReadAlgorithm(spki, &type); e != Error::kOk) return e;
  View bits;
  if (!spki.BitString(&bits) || !spki.Empty()) return Error::kMalformed;
  key->type = type;
  // The BIT STRING contents are parsed as a document of their own, so bytes after the inner
  // SEQUENCE are refused as well.
  if (type == KeyType::kRsa) return ParseRsaPublicKey(bits, &key->rsa);
  return ReadPoint(bits, &key->sm2);
}

size_t RsaPrivateKey::Bits() const {
  std::size_t i = 0;
  while (i < n.size() && n[i] == 0) ++i;
  if (i == n.size()) return 0;
  // Counts 8 bits for each byte from the first non-zero one, then takes one off for each clear bit
  // above the highest set bit. For 01 00 01 that is 24 - 7 = 17. The loop ends because n[i] is not
  // zero.
  std::size_t bits = (n.size() - i) * 8;
  for (u8 top = n[i]; (top & 0x80) == 0; top = u8(top << 1)) --bits;
  return bits;
}

Error ParseRsaPrivateKey(View der, RsaPrivateKey* key) {
  Reader top(der), seq;
  if (!top.Enter(&seq) || !top.Empty()) return Error::kMalformed;
  u32 version;
  if (!seq.Small(&version)) return Error::kMalformed;
  if (version != 0) return Error::kUnsupported;  // 1: more than two primes
  // The order is that of the fields in RSAPrivateKey; the loop fills the parts by position, so
  // moving an entry would swap key numbers without an error.
  SecretBytes* const parts[] = {&key->n, &key->e, &key->d, &key->p,
                                &key->q, &key->dp, &key->dq, &key->qinv};
  for (SecretBytes* part : parts) {
    View v;
    if (!seq.Unsigned(&v)) return Error::kMalformed;
    Put(part, v);
  }
  if (!seq.Empty()) return Error::kMalformed;
  // A zero INTEGER arrives as an empty part. These five must be non-zero; dp, dq and qinv may come
  // back empty.
  if (key->n.empty() || key->e.empty() || key->d.empty() || key->p.empty() || key->q.empty())
    return Error::kMalformed;
  return Error::kOk;
}

Error ParseEcPrivateKey(View der, Sm2PrivateKey* key, bool curveKnown) {
  Reader top(der), seq;
  if (!top.Enter(&seq) || !top.Empty()) return Error::kMalformed;
  u32 version;
  View d;
  // ECPrivateKey has version 1, unlike the 0 of a two-prime RSAPrivateKey.
  if (!seq.Small(&version) || version != 1 || !seq.OctetString(&d)) return Error::kMalformed;
  u8 tag;
  bool named = false;
  // PeekTag answers false at the end of the SEQUENCE, so tag is compared only when there is one.
  if (seq.PeekTag(&tag) && tag == ContextTag(0)) {
    Reader params;
    if (!seq.Enter(&params, ContextTag(0))) return Error::kMalformed;
    View curve;
    if (!params.Oid(&curve)) return Error::kUnsupported;  // explicit parameters
    if (!Equal(curve, oid::kSm2Curve)) return Error::kUnsupported;
    named = true;
  }
  // Without a curve name the scalar could belong to any curve, so it is taken only when the caller
  // has already seen the SM2 OID.
  if (!named && !curveKnown) return Error::kUnsupported;
  // Cleared first, so a reused key object does not keep the flag of an earlier key.
  key->hasPublic = false;
  if (seq.PeekTag(&tag) && tag == ContextTag(1)) {
    Reader pub;
    View bits;
    if (!seq.Enter(&pub, ContextTag(1)) || !pub.BitString(&bits) || !pub.Empty())
      return Error::kMalformed;
    if (Error e = ReadPoint(bits, &key->pub); e != Error::kOk) return e;
    key->hasPublic = true;
  }
  if (!seq.Empty()) return Error::kMalformed;
  // The scalar is written at the curve's size, though some writers drop leading zeros.
  if (d.empty() || d.size() > kSm2Bytes) return Error::kMalformed;
  // FitUnsigned writes exactly kSm2Bytes bytes, so the buffer needs its full size beforehand. A
  // 31-byte scalar ends up with one 00 in front.
  key->d.assign(kSm2Bytes, 0);
  if (!FitUnsigned(d, key->d.data(), kSm2Bytes)) return Error::kMalformed;
  return Error::kOk;
}

Error ParsePrivateKey(View der, PrivateKey* key) {
  Reader top(der), seq;
  if (!top.Enter(&seq) || !top.Empty()) return Error::kMalformed;
  u8 tag;
  // The three plain forms start with an INTEGER version, so a SEQUENCE in first place means the
  // encryption algorithm.
  if (seq.PeekTag(&tag) && tag == kTagSequence) return Error::kEncrypted;  // EncryptedPrivateKeyInfo
  u32 version;
  if (!seq.Small(&version) || !seq.PeekTag(&tag)) return Error::kMalformed;
  // The element after the version settles the form: an INTEGER is the RSA modulus, an OCTET STRING
  // the EC scalar, and anything else goes on as PKCS #8.
  if (tag == kTagInteger) {
    key->type = KeyType::kRsa;
    // Passes der rather than seq, whose version is already consumed; the RSA and EC parsers start
    // from the outer SEQUENCE and check the version themselves.
    return ParseRsaPrivateKey(der, &key->rsa);
  }
  if (tag == kTagOctetString) {
    key->type = KeyType::kSm2;
    return ParseEcPrivateKey(der, &key->sm2);
  }
  // PKCS #8: version 0 (or 1 with an optional public key after the attributes).
  if (version > 1) return Error::kUnsupported;
  KeyType type;
  if (Error e = ReadAlgorithm(seq, &type); e != Error::kOk) return e;
  View inner;
  if (!seq.OctetString(&inner)) return Error::kMalformed;
  bool present;
  View ignored;
  // Attributes [0] (tag A0) and the public key [1] (primitive, tag 81) are stepped over and their
  // contents dropped. They must come in this order.
  if (!seq.Optional(ContextTag(0), &ignored, &present) ||
      !seq.Optional(ContextTag(1, false), &ignored, &present) || !seq.Empty())
    return Error::kMalformed;
  key->type = type;
  if (type == KeyType::kRsa) return ParseRsaPrivateKey(inner, &key->rsa);
  // ReadAlgorithm reports kSm2 only after matching the SM2 curve OID, so the inner key may leave
  // the curve out.
  return ParseEcPrivateKey(inner, &key->sm2, true);
}

}  // namespace obr::der
