// The key steps of `obr demo`: containers, key pairs, signatures, decryption and the token's
// digest, each result judged by the outside checker (checker.h) in this same process.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "checker.h"
#include "demo.h"
#include "der/formats.h"
#include "sm2_digest.h"
#include "spinner.h"

namespace obr::cli {
namespace {

constexpr const char kSignedMessage[] = "a typical request, signed on the token";
constexpr const char kSecretMessage[] = "a secret that only the token can read";
constexpr const char kDigestedMessage[] = "digested on the token by obr demo";

// A key handle of a container, closed when it goes.
class KeyHandle {
 public:
  explicit KeyHandle(const ObrFunctionList& main) : main_(main) {}
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    // Zero means the handle was never obtained, so an early return before or at
    // ObrGetAsymKeyHandle closes nothing.
    if (h != 0) main_.ObrCloseHandle(h);
  }
  // Public because ObrGetAsymKeyHandle writes straight into it; from then on this object owns the
  // handle and every return path closes it.
  OBR_HANDLE h = 0;

 private:
  const ObrFunctionList& main_;
};

const u8* AsBytes(const char* text) { return reinterpret_cast<const u8*>(text); }

std::string Abbrev(const u8* data, std::size_t length) {
  // Up to 8 bytes are shown whole; a 32-byte coordinate becomes its first four and last four bytes
  // with "..." between. The short case also keeps length - 4 from wrapping below zero.
  return length <= 8 ? ToHex(data, length) : ToHex(data, 4) + "..." + ToHex(data + length - 4, 4);
}

// The public keys in the checker's form, from the blobs ObrReadPubKey gave (checked in Generate).
checker::Sm2Public Sm2Key(const std::vector<u8>& blob) {
  PubKeyBlobEcc256 b;
  // Copies sizeof b bytes without looking at the vector's size, so an empty or short blob would be
  // read past its end. Generate's checks on length and head must have passed first. Copying
  // instead of casting avoids relying on the alignment of the vector's bytes.
  std::memcpy(&b, blob.data(), sizeof b);
  checker::Sm2Public k;
  std::memcpy(k.x, b.m_u1X, sizeof k.x);
  std::memcpy(k.y, b.m_u1Y, sizeof k.y);
  return k;
}
checker::RsaPublic RsaKey(const std::vector<u8>& blob) {
  PubKeyBlobRsa2048 b;
  std::memcpy(&b, blob.data(), sizeof b);
  checker::RsaPublic k;
  // Both fields are taken at their full fixed width, leading zero bytes included.
  k.n.assign(b.m_u1Modulus, b.m_u1Modulus + sizeof b.m_u1Modulus);
  k.e.assign(b.m_u1PublicExponent, b.m_u1PublicExponent + sizeof b.m_u1PublicExponent);
  return k;
}

// One line that shows a public key.
std::string KeyLine(const DemoFamily& f, const std::vector<u8>& blob) {
  if (f.alg == ASYM_ALG_ECC) {
    const checker::Sm2Public k = Sm2Key(blob);
    return "x " + Abbrev(k.x, sizeof k.x) + ", y " + Abbrev(k.y, sizeof k.y);
  }
  const checker::RsaPublic k = RsaKey(blob);
  u32 e = 0;
  // The exponent is big-endian: the bytes 00 01 00 01 give 0, 1, 256 and then 65537.
  for (u8 b : k.e) e = (e << 8) | b;
  return "modulus " + Abbrev(k.n.data(), k.n.size()) + ", exponent " + std::to_string(e);
}

// A digest of `data` on the token of `port` in one call; false after filling the step.
bool TokenHash(const ObrFunctionList& main, u32 port, u32 alg, const u8* data, std::size_t length,
               u8* out, u32 size, Step& s) {
  OBR_HANDLE h = 0;
  if (const u32 rc = main.ObrHashInit(port, alg, &h)) return Demo::Fail(s, "ObrHashInit", rc);
  // Goes in as the room in `out` and comes back as the number of bytes the token gave.
  u32 got = size;
  const u32 rc = main.ObrHash(h, out, &got, data, static_cast<u32>(length), OBR_HASH_FINAL);
  // Closed before the result is examined, so the failure path releases the hash handle as well.
  main.ObrCloseHandle(h);
  if (rc != 0) return Demo::Fail(s, "ObrHash", rc);
  // Callers pass uninitialised arrays, so a shorter digest would leave garbage at the end and make
  // a later comparison meaningless.
  if (got != size) return Demo::Fail(s, "ObrHash gave " + std::to_string(got) + " bytes, not " + std::to_string(size));
  return true;
}

}  // namespace

bool CheckerStep(Step& s) {
  // The published SM3 of "abc": the checker is the right one and works before it judges.
  static const char kSm3Abc[] = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";
  u8 out[checker::kSm2Bytes];
  std::string why;
  if (!checker::Sm3(AsBytes("abc"), 3, out, why)) return Demo::Fail(s, why);
  const std::string got = ToHex(out, sizeof out);
  // The comparison is between texts, so it depends on ToHex writing lower-case digits, 64 of them
  // for the 32 bytes.
  if (got != kSm3Abc) return Demo::Fail(s, checker::Name() + " gives SM3(\"abc\") = " + got + ", not " + kSm3Abc);
  s.detail = checker::Describe();
  s.lines.push_back("SM3(\"abc\") = " + got + " (the published value)");
  return true;
}

bool TokenDigestStep(const ObrFunctionList& main, u32 port, Step& s) {
  // sizeof counts the terminating NUL; it is taken off so that both sides digest the visible text
  // alone.
  const std::size_t length = sizeof kDigestedMessage - 1;
  u8 token[checker::kSm2Bytes], outside[checker::kSm2Bytes];
  if (!TokenHash(main, port, HASH_ALG_SM3, AsBytes(kDigestedMessage), length, token, sizeof token, s))
    return false;
  std::string why;
  if (!checker::Sm3(AsBytes(kDigestedMessage), length, outside, why)) return Demo::Fail(s, why);
  s.lines.push_back(std::string("\"") + kDigestedMessage + "\"");
  // The two digests one above the other.
  const std::string outsideName = checker::Name();
  const std::size_t width = std::max(outsideName.size(), std::strlen("the token"));
  // Pads after the colon so the digests start in one column. With a checker name of 12 characters,
  // width is 12: "the token" (9) gets 4 spaces and the name gets 1, both labels 14 long. As width
  // is the larger of the two sizes, the subtraction cannot wrap.
  const auto label = [&](const std::string& who) { return who + ":" + std::string(width - who.size() + 1, ' '); };
  s.lines.push_back(label("the token") + ToHex(token, sizeof token));
  s.lines.push_back(label(outsideName) + ToHex(outside, sizeof outside));
  // Compared after both lines are stored, so a mismatch still shows the two digests under the
  // failed step.
  if (std::memcmp(token, outside, sizeof token) != 0)
    return Demo::Fail(s, "the token's SM3 differs from " + checker::Name() + "'s");
  s.detail = "ObrHash(SM3) on port " + std::to_string(port) + " equals " + checker::Name() + "'s SM3";
  return true;
}

void DemoKeys::Run(Demo& demo, bool ready, OBR_HANDLE app) {
  // When `ready` is false no body runs, which is what keeps a null main_ from being dereferenced
  // here; `made` is then false too and the remaining steps are listed as skipped.
  const bool made = demo.After(ready, "containers", [&](Step& s) { return Containers(app, s); });
  for (DemoFamily* f : {&sm2_, &rsa_}) {
    demo.After(made, std::string(f->title) + " key pairs",
               [&](Step& s) { return Generate(demo.JsonOutput(), demo.cli(), *f, s); });
  }
  // `generated` is read per family once both Generate steps are over. If RSA generation fails, the
  // SM2 signature and decryption still run and only the RSA ones are skipped.
  for (DemoFamily* f : {&sm2_, &rsa_})
    demo.After(f->generated, std::string(f->kind) + " signature", [&](Step& s) { return Sign(*f, s); });
  for (DemoFamily* f : {&sm2_, &rsa_})
    demo.After(f->generated, std::string(f->kind) + " decryption", [&](Step& s) { return Decrypt(*f, s); });
  // Reached after failed steps too. Only the handles go; the containers stay on the token until
  // CleanUp, which works from their names and `created`.
  Close();
}

bool DemoKeys::Containers(OBR_HANDLE app, Step& s) {
  for (DemoFamily* f : {&sm2_, &rsa_}) {
    // A container left by an interrupted run is made again.
    OBR_HANDLE old = 0;
    // Opening serves as the test for existence. Any failure is taken as "not there", and a real
    // fault then shows up in ObrCreateContainer below. The probe's handle is closed before the
    // container is deleted.
    if (main_->ObrOpenContainer(app, f->container, &old) == 0) {
      main_->ObrCloseHandle(old);
      if (const u32 rc = main_->ObrDeleteContainer(app, f->container))
        return Demo::Fail(s, std::string("ObrDeleteContainer(\"") + f->container + "\")", rc);
      s.lines.push_back(std::string("\"") + f->container + "\" of an interrupted run deleted");
    }
    if (const u32 rc = main_->ObrCreateContainer(app, f->container, 0))
      return Demo::Fail(s, std::string("ObrCreateContainer(\"") + f->container + "\")", rc);
    // Set before the open below, so a container that was created but could not be opened is still
    // deleted by CleanUp.
    f->created = true;
    if (const u32 rc = main_->ObrOpenContainer(app, f->container, &f->handle))
      return Demo::Fail(s, std::string("ObrOpenContainer(\"") + f->container + "\")", rc);
  }
  // The new containers are listed.
  char list[1024] = {};
  u32 length = sizeof list;
  if (const u32 rc = main_->ObrEnumContainer(app, list, &length)) return Demo::Fail(s, "ObrEnumContainer", rc);
  std::string names;
  int found = 0;
  // The list is NUL-terminated names in a row, ended by an empty one: for "a\0bc\0\0" `at` goes 0,
  // 2, 5 and stops there. Testing both `length` and the array size, with strnlen bounding each
  // name, keeps the walk inside `list` even if the reported length is too big or the last name
  // lacks its NUL.
  for (u32 at = 0; at < length && at < sizeof list && list[at] != '\0';) {
    const std::string name(list + at, strnlen(list + at, sizeof list - at));
    names += (names.empty() ? "" : ", ") + name;
    // Adds 1 for either of the demo's names and 0 for others, so foreign containers are shown in
    // the line but do not disturb the count.
    found += name == sm2_.container || name == rsa_.container;
    at += static_cast<u32>(name.size()) + 1;
  }
  if (found != 2) return Demo::Fail(s, "ObrEnumContainer does not list both new containers: " + names);
  s.detail = std::string("ObrCreateContainer: \"") + sm2_.container + "\" and \"" + rsa_.container +
             "\" (a container holds keys of one family)";
  s.lines.push_back("ObrEnumContainer: " + names);
  return true;
}

bool DemoKeys::Generate(bool quiet, Cli& cli, DemoFamily& f, Step& s) {
  const u32 bits = f.alg == ASYM_ALG_ECC ? 256 : 2048;
  // The exact size ObrReadPubKey must report for this family; the blob is checked against it
  // below.
  const u32 blobLength = f.alg == ASYM_ALG_ECC ? OBR_PUBKEY_ECC_LEN(256) : OBR_PUBKEY_RSA_LEN(2048);
  struct Pair {
    u32 gen, pubFlag;
    const char* name;
    std::vector<u8>* blob;
  } pairs[] = {{OBR_GEN_SIGN, OBR_KEY_SIGN_PUBLIC, "signature pair", &f.signPub},
               {OBR_GEN_EXCHANGE, OBR_KEY_EXCH_PUBLIC, "exchange pair", &f.exchPub}};
  // The signature pair comes first, and a failure in either pair ends the step, so an error on the
  // exchange pair leaves signPub filled but `generated` false.
  for (const Pair& p : pairs) {
    const auto generate = [&] { return main_->ObrAsymGenKey(f.handle, nullptr, nullptr, f.alg, p.gen); };
    const auto started = std::chrono::steady_clock::now();
    // The demo's one --json document is all it writes then, no spinner either.
    u32 rc = quiet ? generate()
                   : RunWithSpinner(cli, std::string("generating the ") + f.title + " " + p.name, generate);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (rc != 0) return Demo::Fail(s, std::string("ObrAsymGenKey(") + f.title + ", " + p.name + ")", rc);
    // The blob starts at the full query size, since the call needs room before the real length is
    // known; `length` carries the capacity in and the actual size out.
    p.blob->assign(OBR_PUBKEY_QUERY_LEN, 0);
    u32 length = static_cast<u32>(p.blob->size());
    if ((rc = main_->ObrReadPubKey(f.handle, p.blob->data(), &length, p.pubFlag)))
      return Demo::Fail(s, std::string("ObrReadPubKey(") + p.name + ")", rc);
    PubKeyBlobHead head;
    std::memcpy(&head, p.blob->data(), sizeof head);
    // These tests are what allow Sm2Key and RsaKey to copy the blob into a fixed struct unchecked.
    // The algorithm and bit length are tested as well as the size, so a key of another kind is not
    // misread as this one.
    if (length != blobLength || head.m_u4AlgID != f.alg || head.m_u4BitLen != bits)
      return Demo::Fail(s, std::string("ObrReadPubKey(") + p.name + ") gave " + std::to_string(length) +
                               " bytes of a " + std::to_string(head.m_u4BitLen) + "-bit key");
    p.blob->resize(length);
    char took[32];
    std::snprintf(took, sizeof took, "%.1f s", seconds);
    s.lines.push_back(std::string(p.name) + " (" + took + "): " + KeyLine(f, *p.blob));
  }
  ContainerAttrRecord attr{};
  // A second witness besides the blobs: the container's own record must show both pairs, each with
  // this family's algorithm.
  if (const u32 rc = main_->ObrGetContainerAttr(f.handle, &attr)) return Demo::Fail(s, "ObrGetContainerAttr", rc);
  if (attr.m_u1HasSignKey != 1 || attr.m_u1HasExchKey != 1 || attr.m_u4SignAlgID != f.alg ||
      attr.m_u4ExchAlgID != f.alg)
    return Demo::Fail(s, "ObrGetContainerAttr does not show both pairs");
  // Set last, because Run takes it as leave to use both public keys and both private keys of the
  // family.
  f.generated = true;
  s.detail = std::string("ObrAsymGenKey: signature and exchange pair in \"") + f.container + "\"";
  return true;
}

bool DemoKeys::Sign(DemoFamily& f, Step& s) {
  const bool sm2 = f.alg == ASYM_ALG_ECC;
  const std::size_t length = sizeof kSignedMessage - 1;
  // What the token signs: for SM2 the signer's digest e = SM3(Z || M), Z from the identity and
  // the public key; for RSA a DigestInfo of the message's SHA-256, digested on the token.
  std::vector<u8> input;
  if (sm2) {
    u8 e[checker::kSm2Bytes];
    const checker::Sm2Public k = Sm2Key(f.signPub);
    // Uses the exported signature key and the same identity that the checker gets below; a
    // different identity would change Z, and with it e, and the signature would not verify.
    if (!Sm2MessageDigest(k.x, k.y, kSm2DefaultId, AsBytes(kSignedMessage), length, e))
      return Demo::Fail(s, "cannot compute the signer's digest");
    input.assign(e, e + sizeof e);
    s.lines.push_back("e = SM3(Z || M) with the identity \"" + std::string(kSm2DefaultId) + "\": " + ToHex(e, sizeof e));
  } else {
    u8 digest[32];
    if (!TokenHash(*main_, port_, HASH_ALG_SHA256, AsBytes(kSignedMessage), length, digest, sizeof digest, s))
      return false;
    // ObrSign receives the hash wrapped in DER that names SHA-256: 19 bytes of header and the
    // 32-byte digest, 51 in all.
    input = der::DigestInfo(der::DigestAlgorithm::kSha256, der::View(digest, sizeof digest));
    s.lines.push_back("SHA-256 on the token: " + ToHex(digest, sizeof digest) + ", in a DigestInfo");
  }
  KeyHandle key(*main_);
  if (const u32 rc = main_->ObrGetAsymKeyHandle(f.handle, OBR_KEY_SIGN_PRIVATE, &key.h))
    return Demo::Fail(s, "ObrGetAsymKeyHandle(signature key)", rc);
  // An SM2 signature is two 32-byte numbers, 64 bytes; an RSA one is as long as the modulus, 2048
  // / 8 = 256.
  std::vector<u8> signature(sm2 ? 2 * checker::kSm2Bytes : 256);
  u32 signatureLength = static_cast<u32>(signature.size());
  if (const u32 rc = main_->ObrSign(key.h, input.data(), static_cast<u32>(input.size()), signature.data(),
                                   &signatureLength))
    return Demo::Fail(s, "ObrSign", rc);
  // The length must match exactly because VerifySm2 is given only a pointer and reads the
  // signature without knowing its size.
  if (signatureLength != signature.size())
    return Demo::Fail(s, "ObrSign gave " + std::to_string(signatureLength) + " bytes, not " +
                             std::to_string(signature.size()));
  s.lines.push_back("ObrSign: " + std::to_string(signatureLength) + " bytes " +
                    Abbrev(signature.data(), signature.size()));

  // The checker judges the signature over the message itself, from the exported public key.
  const auto verify = [&](const std::vector<u8>& sig, std::string& why) {
    // Both branches start from the message, not from `input`, so a mistake in the digest or the
    // DigestInfo made above is caught as well.
    return sm2 ? checker::VerifySm2(Sm2Key(f.signPub), std::string(kSm2DefaultId), AsBytes(kSignedMessage), length,
                                    sig.data(), why)
               : checker::VerifyRsaSha256(RsaKey(f.signPub), AsBytes(kSignedMessage), length, sig.data(),
                                          sig.size(), why);
  };
  std::string why;
  if (!verify(signature, why)) return Demo::Fail(s, why);
  // And it is a judge: the same signature one byte off does not pass.
  std::vector<u8> off = signature;
  // Flips the lowest bit of the byte at index 32 of 64 for SM2, or 128 of 256 for RSA. XOR always
  // changes the byte, whatever its value.
  off[off.size() / 2] ^= 0x01;
  std::string rejected;
  // Here a refusal is the success, and its reason goes to a separate string that becomes a line of
  // the step.
  if (verify(off, rejected)) return Demo::Fail(s, checker::Name() + " accepts a signature one byte off");
  s.lines.push_back("one byte off: " + rejected);
  s.detail = checker::Name() + " verifies it over \"" + kSignedMessage + "\"";
  return true;
}

bool DemoKeys::Decrypt(DemoFamily& f, Step& s) {
  const bool sm2 = f.alg == ASYM_ALG_ECC;
  // The NUL is left out: 37 bytes, well under the 245 that PKCS #1 v1.5 padding allows with a
  // 256-byte modulus.
  const SecretBytes plain(AsBytes(kSecretMessage), AsBytes(kSecretMessage) + sizeof kSecretMessage - 1);
  std::vector<u8> cipher;
  std::string why;
  // Encryption uses only the exported public key, so getting the message back proves that this key
  // and the token's private exchange key belong together.
  if (!(sm2 ? checker::EncryptSm2(Sm2Key(f.exchPub), plain, cipher, why)
            : checker::EncryptRsa(RsaKey(f.exchPub), plain, cipher, why)))
    return Demo::Fail(s, why);
  s.lines.push_back(checker::Name() + " encrypts " + std::to_string(plain.size()) + " bytes to the exchange key: " +
                    std::to_string(cipher.size()) + " bytes" + (sm2 ? " (C1, C2, C3)" : " (PKCS #1 v1.5)"));
  KeyHandle key(*main_);
  if (const u32 rc = main_->ObrGetAsymKeyHandle(f.handle, OBR_KEY_EXCH_PRIVATE, &key.h))
    return Demo::Fail(s, "ObrGetAsymKeyHandle(exchange key)", rc);
  // Room for more than the 37 bytes expected, in a wiping buffer since it receives plaintext;
  // `length` brings the capacity in and the plaintext's size out.
  SecretBytes out(512, 0);
  u32 length = static_cast<u32>(out.size());
  if (const u32 rc = main_->ObrDecrypt(key.h, cipher.data(), static_cast<u32>(cipher.size()), out.data(),
                                      &length, OBR_CRYPT_COMPLETE))
    return Demo::Fail(s, "ObrDecrypt", rc);
  // The size is tested first, so a truncated or padded result fails even when its leading bytes
  // agree.
  if (length != plain.size() || std::memcmp(out.data(), plain.data(), plain.size()) != 0)
    return Demo::Fail(s, "ObrDecrypt did not give the message back");
  s.lines.push_back(std::string("ObrDecrypt: \"") + kSecretMessage + "\"");
  s.detail = std::string("the token's ") + f.title + " exchange key decrypts what " + checker::Name() +
             " encrypted";
  return true;
}

void DemoKeys::Close() {
  // Without the library no container was ever opened, so there is nothing to close.
  if (main_ == nullptr) return;
  for (DemoFamily* f : {&sm2_, &rsa_}) {
    if (f->handle != 0) main_->ObrCloseHandle(f->handle);
    // Zeroed so that the destructor's Close, coming after the one at the end of Run, does not
    // close the same handle twice.
    f->handle = 0;
  }
}

bool DemoKeys::CleanUp(OBR_HANDLE app, Step& s) {
  for (DemoFamily* f : {&sm2_, &rsa_}) {
    // Leaves alone a container this run did not create, and one that an earlier call already
    // deleted.
    if (!f->created) continue;
    // `app` must be a currently valid application handle, not necessarily the one Run had. The
    // first failure ends the step, and a family not yet reached keeps `created` set.
    if (const u32 rc = main_->ObrDeleteContainer(app, f->container))
      return Demo::Fail(s, std::string("ObrDeleteContainer(\"") + f->container + "\")", rc);
    // Cleared as soon as the deletion reports success, so Made() no longer counts this container,
    // even if the check below fails.
    f->created = false;
    OBR_HANDLE gone = 0;
    // Here the open is expected to fail; success would mean the deletion had no effect, and the
    // handle it gave is closed before the step reports that.
    if (main_->ObrOpenContainer(app, f->container, &gone) == 0) {
      main_->ObrCloseHandle(gone);
      return Demo::Fail(s, std::string("\"") + f->container + "\" is still there after ObrDeleteContainer");
    }
  }
  // On success the step's detail is left for the caller to fill.
  return true;
}

}  // namespace obr::cli
