// The certificate attributes from obr's DER module: CKA_SUBJECT and CKA_ISSUER are the Name
// elements, CKA_SERIAL_NUMBER the DER INTEGER.
#include "der/certificate.h"
#include "objects.h"

namespace obr::p11 {

void CertificateFields(const Bytes& der, Bytes* subject, Bytes* issuer, Bytes* serial) {
  subject->clear();
  issuer->clear();
  serial->clear();
  der::CertificateFields f;
  if (der::ParseCertificate(der::View(der.data(), der.size()), &f) != der::Error::kOk) return;
  subject->assign(f.subject.begin(), f.subject.end());
  issuer->assign(f.issuer.begin(), f.issuer.end());
  der::Writer w;
  w.Tlv(der::kTagInteger, f.serial);
  *serial = w.Take();
}

}  // namespace obr::p11
