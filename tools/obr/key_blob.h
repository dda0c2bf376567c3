// The plain key-pair blobs that the main table's ObrImportAsymKey takes, built from a private key
// read by the DER module. The blobs hold the private numbers, so they live in wiping buffers.
#pragma once
#include <string>

#include "base/secret.h"
#include "der/keys.h"

namespace obr::cli {

struct ImportBlob {
  SecretBytes bytes;
  u32 envType = 0;  // OBR_ASYM_IMPORT_*
};

// Builds the blob for the signature pair (`sign`) or the exchange pair. False with the reason in
// `why` for a key the token cannot take: RSA other than 1024 or 2048 bits, an exponent above
// 24 bits, primes not of half the modulus' size; SM2 without its public point.
bool BuildImportBlob(const der::PrivateKey& key, bool sign, ImportBlob& blob, std::string& why);

}  // namespace obr::cli
