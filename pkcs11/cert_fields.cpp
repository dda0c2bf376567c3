#include "objects.h"

namespace obr::p11 {

void CertificateFields(const Bytes& der, Bytes* subject, Bytes* issuer, Bytes* serial) {
  subject->clear();
  issuer->clear();
  serial->clear();
  (void)der;
}

}  // namespace obr::p11
