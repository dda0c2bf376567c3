#include "key_pair.h"

#include <cstring>

#include "devices.h"
#include "obrion/obr_driver.h"

namespace obr::cli {

KeyPair::~KeyPair() {
  if (s.main == nullptr) return;
  for (OBR_HANDLE h : handles) s.main->ObrCloseHandle(h);
  if (hContainer != 0) s.main->ObrCloseHandle(hContainer);
}

std::string KeyPair::AlgorithmName() const { return sm2 ? "sm2" : "rsa" + std::to_string(bits); }

namespace {

// The token answers an absent container as a bad argument (the name is all obr gives).
bool ContainerMissing(u32 rc) { return rc == RC_BAD_ARGUMENT || rc == RC_FILE_NOT_FOUND; }

// Checks and copies the public key the token gave. False when it is not a form obr knows.
bool TakePublicKey(const u8* blob, u32 length, KeyPair& k) {
  if (length < sizeof(PubKeyBlobHead)) return false;
  PubKeyBlobHead head;
  std::memcpy(&head, blob, sizeof head);
  if (head.m_u4AlgID == ASYM_ALG_ECC) {
    if (head.m_u4BitLen != 256 || length < OBR_PUBKEY_ECC_LEN(256)) return false;
    k.sm2 = true;
    k.bits = 256;
    std::memcpy(k.x, blob + sizeof head, kSm2FieldLen);
    std::memcpy(k.y, blob + sizeof head + kSm2FieldLen, kSm2FieldLen);
    return true;
  }
  if ((head.m_u4AlgID != ASYM_ALG_RSA1024 && head.m_u4AlgID != ASYM_ALG_RSA2048) ||
      (head.m_u4BitLen != 1024 && head.m_u4BitLen != 2048) ||
      length < OBR_PUBKEY_RSA_LEN(head.m_u4BitLen))
    return false;
  k.sm2 = false;
  k.bits = head.m_u4BitLen;
  std::memcpy(k.exponent, blob + sizeof head, sizeof k.exponent);
  const u8* n = blob + sizeof head + sizeof k.exponent;
  k.modulus.assign(n, n + k.bits / 8);
  return true;
}

}  // namespace

int OpenKeyPair(Cli& cli, u32 port, const std::string& app, const std::string& container,
                bool signPair, KeyPair& k) {
  if (int st = OpenApp(cli, port, app, k.s)) return st;
  k.container = container;
  k.signPair = signPair;
  u32 rc = k.s.main->ObrOpenContainer(k.s.app, container.c_str(), &k.hContainer);
  if (rc != 0) {
    k.hContainer = 0;
    if (ContainerMissing(rc))
      return ReportFailure(cli, "ObrOpenContainer", rc,
                           "there is no container \"" + container + "\" in " + app);
    return ReportPortFailure(cli, "ObrOpenContainer", rc, port);
  }
  ContainerAttrRecord attr;
  std::memset(&attr, 0, sizeof attr);
  rc = k.s.main->ObrGetContainerAttr(k.hContainer, &attr);
  if (rc != 0) return ReportPortFailure(cli, "ObrGetContainerAttr", rc, port);
  if ((signPair ? attr.m_u1HasSignKey : attr.m_u1HasExchKey) == 0)
    return ReportFailure(cli, "obr", RC_KEY_NOT_FOUND,
                         "the container \"" + container + "\" holds no " + k.PairName() +
                             " key pair" + (signPair ? "" : " (--sign uses the signature pair)"));
  u8 blob[OBR_PUBKEY_QUERY_LEN] = {};
  u32 length = sizeof blob;
  rc = k.s.main->ObrReadPubKey(k.hContainer, blob, &length,
                               signPair ? OBR_KEY_SIGN_PUBLIC : OBR_KEY_EXCH_PUBLIC);
  if (rc != 0) return ReportPortFailure(cli, "ObrReadPubKey", rc, port);
  if (length > sizeof blob || !TakePublicKey(blob, length, k))
    return ReportError(cli, "ObrReadPubKey", "the token gave a public key of a form obr does not know");
  return kExitOk;
}

int KeyHandle(Cli& cli, KeyPair& k, bool privateKey, OBR_HANDLE& h) {
  const u32 type = k.signPair ? (privateKey ? OBR_KEY_SIGN_PRIVATE : OBR_KEY_SIGN_PUBLIC)
                              : (privateKey ? OBR_KEY_EXCH_PRIVATE : OBR_KEY_EXCH_PUBLIC);
  const u32 rc = k.s.main->ObrGetAsymKeyHandle(k.hContainer, type, &h);
  if (rc != 0) return ReportPortFailure(cli, "ObrGetAsymKeyHandle", rc, k.s.port);
  k.handles.push_back(h);
  return kExitOk;
}

}  // namespace obr::cli
