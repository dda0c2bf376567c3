#include "der/certificate.h"

namespace obr::der {

Error ParseCertificate(View der, CertificateFields* out) {
  Reader top(der), cert, tbs;
  View tbsWhole;
  if (!top.Enter(&cert) || !top.Empty()) return Error::kMalformed;
  {
    Reader peek = cert;
    if (!peek.Expect(kTagSequence, nullptr, &tbsWhole)) return Error::kMalformed;
  }
  if (!cert.Enter(&tbs)) return Error::kMalformed;
  View algorithm, signature;
  if (!cert.Expect(kTagSequence, nullptr, &algorithm) || !cert.BitString(&signature) || !cert.Empty())
    return Error::kMalformed;
  bool present;
  View version;
  if (!tbs.Optional(ContextTag(0), &version, &present)) return Error::kMalformed;
  CertificateFields f;
  f.tbs = tbsWhole;
  if (!tbs.Expect(kTagInteger, &f.serial) || f.serial.empty() ||
      !tbs.Expect(kTagSequence, nullptr, &f.signatureAlgorithm) ||
      !tbs.Expect(kTagSequence, nullptr, &f.issuer) || !tbs.Expect(kTagSequence, nullptr, &f.validity) ||
      !tbs.Expect(kTagSequence, nullptr, &f.subject) ||
      !tbs.Expect(kTagSequence, nullptr, &f.subjectPublicKeyInfo))
    return Error::kMalformed;
  // issuerUniqueID, subjectUniqueID and extensions may follow; each must still be well-formed.
  if (!tbs.Empty() && !WellFormed(tbs.Rest(), kMaxDepth - 2)) return Error::kMalformed;
  *out = f;
  return Error::kOk;
}

}  // namespace obr::der
