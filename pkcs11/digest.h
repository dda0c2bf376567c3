// Digests through the middleware's ObrHash, the DigestInfo of the RSA signatures and the SM2
// signer's Z value.
#pragma once
#include "state.h"

namespace obr::p11 {

// HASH_ALG_* of a digest mechanism; 0 for another mechanism.
u32 HashAlgOf(CK_MECHANISM_TYPE mech);
std::size_t DigestLen(u32 alg);
// One digest over the whole input on the token of the port.
CK_RV DigestAll(u32 port, u32 alg, const u8* data, std::size_t len, SecretBytes* out);
// A multi-part digest on an operation: each piece is held back until the next one comes, so
// the finishing call always carries data (the main table refuses an empty one); a message that
// stayed empty is digested in software.
CK_RV StreamUpdate(u32 port, Operation& op, u32 alg, const u8* data, std::size_t len);
CK_RV StreamFinal(u32 port, Operation& op, u32 alg, SecretBytes* out);
void StreamClose(Operation& op);
// The DER DigestInfo of a SHA-1 or SHA-256 digest.
Bytes DigestInfo(u32 alg, const SecretBytes& digest);
// e = SM3(Z || message) for an SM2 public key (x, y) and the signer identity.
CK_RV Sm2Digest(u32 port, const Bytes& x, const Bytes& y, const Bytes& id, const u8* msg,
                std::size_t len, SecretBytes* e);

}  // namespace obr::p11
