// The DER and PEM module on any bytes: no parser reads outside its input or crashes, and what a
// parser accepts it writes back to something that reads as the same value.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "der/certificate.h"
#include "der/formats.h"
#include "der/keys.h"
#include "der/pem.h"

namespace {

using namespace obr::der;

void Require(bool ok) {
  // An abort is what the fuzzer records as a crash, and unlike assert it still fires when NDEBUG
  // is defined.
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const View in(data, size);
  (void)WellFormed(in);
  PublicKey pub;
  if (ParseSubjectPublicKeyInfo(in, &pub) == Error::kOk) {
    PublicKey back;
    Require(ParseSubjectPublicKeyInfo(SubjectPublicKeyInfo(pub), &back) == Error::kOk);
    // Both key families are compared whatever the type, so the member that the type does not use
    // must also come out equal in two separate parses.
    Require(back.type == pub.type && back.rsa.n == pub.rsa.n && back.sm2.x == pub.sm2.x);
  }
  Sm2PublicKey point;
  if (ParseSm2Point(in, &point) == Error::kOk) {
    Sm2PublicKey back;
    Require(ParseSm2Point(Sm2PointOctetString(point), &back) == Error::kOk && back.x == point.x);
  }
  PrivateKey priv;
  (void)ParsePrivateKey(in, &priv);
  CertificateFields cert;
  (void)ParseCertificate(in, &cert);
  // The array has no initial value, so its bytes may be read only after the parser has returned
  // kOk.
  std::array<obr::u8, 2 * kSm2Bytes> rs;
  if (EcSignatureFromDer(in, &rs) == Error::kOk) {
    std::array<obr::u8, 2 * kSm2Bytes> back;
    Require(EcSignatureFromDer(EcSignatureToDer(rs), &back) == Error::kOk && back == rs);
  }
  Sm2Ciphertext ct;
  if (ParseSm2Ciphertext(in, &ct) == Error::kOk) {
    Sm2Ciphertext back;
    Require(ParseSm2Ciphertext(Sm2CiphertextToDer(ct), &back) == Error::kOk);
    Require(back.x == ct.x && back.y == ct.y && back.cipher == ct.cipher);
  }
  DigestAlgorithm alg;
  View digest;
  (void)ParseDigestInfo(in, &alg, &digest);
  std::vector<PemBlock> blocks;
  if (PemDecode(std::string_view(reinterpret_cast<const char*>(data), size), &blocks)) {
    for (const PemBlock& b : blocks) {
      std::vector<PemBlock> again;
      // The encoded text stays in a named local because the string_view passed to PemDecode only
      // borrows its characters.
      const obr::SecretString text = PemEncode(b.label, b.der);
      // One block must come back as exactly one; the size test also guards again[0] from an empty
      // vector.
      Require(PemDecode(std::string_view(text.data(), text.size()), &again) && again.size() == 1 &&
              again[0].der == b.der);
    }
  }
  // libFuzzer expects 0 here, for rejected inputs too.
  return 0;
}
