// The parts of key-pair generation around the seam, exposed so that tests can hold the blob and
// the DER forms of one key against each other.
#pragma once
#include "crypto/rsa_keygen.h"

namespace obr {
// Puts the larger prime first (with its CRT exponent) and recomputes the coefficient when the
// generator gave them the other way round; the CRT combination needs q < p.
void OrderRsaPrimes(RsaKeyParts* k);
// Enciphers a block of 0x11 bytes with (n, e), deciphers it by CRT and with d, and expects the
// block back both times; so n, e, d, p, q, dP, dQ and qInv are shown to belong together. Also
// requires e = 65537, n of exactly bits / 8 bytes and p > q.
bool RsaKeySelfTest(const RsaKeyParts& k, u32 bits);
// Writes the caller's output for the flags of ObrAuxRsaGenKeyPair (the size code is already in
// place) and returns the length to report: the DER form(s), or the blob and its size.
u32 WriteRsaKeyOutput(const RsaKeyParts& k, u32 bits, u32 flags, u8* out);
}  // namespace obr
