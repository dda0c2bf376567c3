// OpenSSL as the outside party of the Linux tests: the shapes several suites hand it.
#pragma once
#include <openssl/evp.h>

#include <cstddef>
#include <vector>

namespace obr::test {

// An SM2 public key from the uncompressed point 04 || x || y; null when OpenSSL refuses it.
// The caller frees it with EVP_PKEY_free.
EVP_PKEY* OpenSslSm2PublicKey(const unsigned char* point, std::size_t length);
// An SM2 signature r || s (32 bytes each) as the DER SEQUENCE OpenSSL verifies.
std::vector<unsigned char> OpenSslSm2SignatureDer(const unsigned char* rs);

}  // namespace obr::test
