// The outer fields of an X.509 certificate, as slices of its DER: enough to store a certificate
// with a container, show whose it is and match it to a key. No signature is checked here.
#pragma once
#include "der/der.h"
#include "der/keys.h"

namespace obr::der {

struct CertificateFields {
  View tbs;        // the whole tbsCertificate element
  View serial;     // the serialNumber INTEGER's contents (two's complement, as written)
  View signatureAlgorithm;  // the tbsCertificate's AlgorithmIdentifier element
  View issuer;     // the issuer Name element
  View validity;   // the Validity element
  View subject;    // the subject Name element
  View subjectPublicKeyInfo;  // the SubjectPublicKeyInfo element (ParseSubjectPublicKeyInfo reads it)
};

// Certificate SEQUENCE {tbsCertificate, signatureAlgorithm, signatureValue BIT STRING}, exactly
// `der`. The slices point into `der`.
Error ParseCertificate(View der, CertificateFields* out);

}  // namespace obr::der
