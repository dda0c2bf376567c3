/*
 * Converts SM2 signatures, digests and SM2 ciphertexts to DER SEQUENCEs and back. The writers
 * append fields between Begin and End, since End inserts the length once the contents are known.
 * The parsers enter the SEQUENCE, then require the outer reader to be empty so that nothing trails
 * it, and the inner one to be empty after the last field. DER integers carry no fixed width, so
 * FitUnsigned restores the 32-byte halves and coordinates.
 */
#include "der/formats.h"

#include <algorithm>

namespace obr::der {
namespace {

bool AllZero(View v) {
  return std::all_of(v.begin(), v.end(), [](u8 b) { return b == 0; });
}

}  // namespace

Bytes EcSignatureToDer(const std::array<u8, 2 * kSm2Bytes>& rs) {
  const View all(rs);
  Writer w;
  const std::size_t seq = w.Begin();
  // A half with its top bit set takes 33 content bytes and one with leading zeros can take fewer
  // than 32, so the result varies in length, up to 2 + 2 * (2 + 33) = 72 bytes.
  w.Unsigned(all.first(kSm2Bytes));
  w.Unsigned(all.last(kSm2Bytes));
  w.End(seq);
  return w.Take();
}

Error EcSignatureFromDer(View der, std::array<u8, 2 * kSm2Bytes>* rs) {
  Reader top(der), seq;
  View r, s;
  if (!top.Enter(&seq) || !top.Empty() || !seq.Unsigned(&r) || !seq.Unsigned(&s) || !seq.Empty())
    return Error::kMalformed;
  // Unsigned returns an empty magnitude for zero, so this refuses r = 0 or s = 0.
  if (r.empty() || s.empty()) return Error::kMalformed;
  if (!FitUnsigned(r, rs->data(), kSm2Bytes) || !FitUnsigned(s, rs->data() + kSm2Bytes, kSm2Bytes))
    return Error::kMalformed;
  return Error::kOk;
}

// Whatever is not SHA-1 counts as SHA-256, here and in DigestOid; a third algorithm needs both
// changed.
std::size_t DigestSize(DigestAlgorithm alg) { return alg == DigestAlgorithm::kSha1 ? 20 : 32; }

namespace {
View DigestOid(DigestAlgorithm alg) {
  return alg == DigestAlgorithm::kSha1 ? View(oid::kSha1) : View(oid::kSha256);
}
}  // namespace

Bytes DigestInfo(DigestAlgorithm alg, View digest) {
  if (digest.size() != DigestSize(alg)) return {};
  Writer w;
  const std::size_t seq = w.Begin();
  // The inner element is closed before the outer one, because each End measures to the end of the
  // output. For SHA-256 the inner contents are 11 + 2 = 13 bytes and the outer 15 + 34 = 49.
  const std::size_t id = w.Begin();
  w.Oid(DigestOid(alg));
  w.Null();
  w.End(id);
  w.OctetString(digest);
  w.End(seq);
  return w.Take();
}

Error ParseDigestInfo(View der, DigestAlgorithm* alg, View* digest) {
  Reader top(der), seq, id;
  if (!top.Enter(&seq) || !top.Empty() || !seq.Enter(&id)) return Error::kMalformed;
  View algorithm, d;
  if (!id.Oid(&algorithm)) return Error::kMalformed;
  if (!id.Empty() && !id.Null()) return Error::kMalformed;
  if (!id.Empty() || !seq.OctetString(&d) || !seq.Empty()) return Error::kMalformed;
  DigestAlgorithm a;
  if (Equal(algorithm, oid::kSha1)) {
    a = DigestAlgorithm::kSha1;
  } else if (Equal(algorithm, oid::kSha256)) {
    a = DigestAlgorithm::kSha256;
  } else {
    return Error::kUnsupported;
  }
  // The outputs are set only after this last check, so a failure leaves them untouched.
  if (d.size() != DigestSize(a)) return Error::kMalformed;
  *alg = a;
  *digest = d;
  return Error::kOk;
}

Error ParseSm2Ciphertext(View der, Sm2Ciphertext* out) {
  Reader top(der), seq;
  View x, y, hash, cipher;
  if (!top.Enter(&seq) || !top.Empty() || !seq.Unsigned(&x) || !seq.Unsigned(&y) ||
      !seq.OctetString(&hash) || !seq.OctetString(&cipher) || !seq.Empty())
    return Error::kMalformed;
  if (hash.size() != out->hash.size() || cipher.empty()) return Error::kMalformed;
  if (!FitUnsigned(x, out->x.data(), kSm2Bytes) || !FitUnsigned(y, out->y.data(), kSm2Bytes))
    return Error::kMalformed;
  // Tested after padding, when a zero coordinate is 32 zero bytes; one zero coordinate alone
  // passes.
  if (AllZero(out->x) && AllZero(out->y)) return Error::kMalformed;  // the point at infinity
  std::copy(hash.begin(), hash.end(), out->hash.begin());
  out->cipher.assign(cipher.begin(), cipher.end());
  return Error::kOk;
}

Bytes Sm2CiphertextToDer(const Sm2Ciphertext& in) {
  Writer w;
  const std::size_t seq = w.Begin();
  w.Unsigned(in.x);
  w.Unsigned(in.y);
  w.OctetString(in.hash);
  w.OctetString(in.cipher);
  w.End(seq);
  return w.Take();
}

}  // namespace obr::der
