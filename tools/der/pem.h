// Base64 and PEM armour ("-----BEGIN LABEL-----" ... "-----END LABEL-----"). Output and decoded
// bytes live in wiping containers: the armour is as often around a private key as around a
// public one.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "der/der.h"

namespace obr::der {

inline constexpr char kPemPublicKey[] = "PUBLIC KEY";
inline constexpr char kPemPrivateKey[] = "PRIVATE KEY";            // PKCS #8
inline constexpr char kPemRsaPrivateKey[] = "RSA PRIVATE KEY";     // RSAPrivateKey
inline constexpr char kPemEcPrivateKey[] = "EC PRIVATE KEY";       // SEC 1 ECPrivateKey
inline constexpr char kPemSm2PrivateKey[] = "SM2 PRIVATE KEY";     // the same, as OpenSSL 3 labels SM2
inline constexpr char kPemEncryptedPrivateKey[] = "ENCRYPTED PRIVATE KEY";
inline constexpr char kPemCertificate[] = "CERTIFICATE";

// Standard base64 with padding, no line breaks.
SecretString Base64Encode(View data);
// Decodes standard base64; white space anywhere is skipped, padding is required to complete the
// last group and nothing but white space may follow it. False (out empty) on anything else.
bool Base64Decode(std::string_view text, SecretBytes* out);

// `der` armoured under `label`, in lines of 64 characters, each ending in "\n".
SecretString PemEncode(std::string_view label, View der);

struct PemBlock {
  std::string label;
  SecretBytes der;
  // The block had header lines ("Proc-Type: 4,ENCRYPTED" of the old encrypted keys): its bytes
  // are not plain DER.
  bool headers = false;
};

// Every armoured block in `text`, in order; text between blocks is ignored, as OpenSSL does.
// False for a block that is broken: BEGIN without a matching END, a label that differs at the
// END line, or contents that are not base64.
bool PemDecode(std::string_view text, std::vector<PemBlock>* blocks);

// True when the bytes start (after white space) with "-----BEGIN ": armour rather than DER.
bool LooksLikePem(View bytes);

}  // namespace obr::der
