/*
 * Opens a container's key pair and fills a KeyPair for the commands that use it. OpenKeyPair must
 * succeed before KeyHandle is called, which needs the container handle and the pair choice.
 * KeyHandle records the handles it obtains, and the destructor closes them before the container.
 */
#include "key_pair.h"

#include <cstring>

#include "devices.h"

namespace obr::cli {

KeyPair::~KeyPair() {
  if (s.main == nullptr) return;
  for (OBR_HANDLE h : handles) s.main->ObrCloseHandle(h);
  if (hContainer != 0) s.main->ObrCloseHandle(hContainer);
}

std::string KeyPair::AlgorithmName() const { return sm2 ? "sm2" : "rsa" + std::to_string(bits); }

int OpenKeyPair(Cli& cli, u32 port, const std::string& app, const std::string& container,
                bool signPair, KeyPair& k) {
  if (int st = OpenApp(cli, port, app, k.s)) return st;
  k.container = container;
  k.signPair = signPair;
  if (int st = k.c.Open(container, k.hContainer)) {
    // Zero keeps the destructor from closing a container that was not opened.
    k.hContainer = 0;
    return st;
  }
  der::PublicKey pub;
  if (int st = ReadPublicKey(k.c, k.hContainer, container, signPair ? Usage::kSign : Usage::kExchange, pub))
    return st;
  k.sm2 = pub.type == der::KeyType::kSm2;
  if (k.sm2) {
    k.bits = 256;
    std::memcpy(k.x, pub.sm2.x.data(), kSm2FieldLen);
    std::memcpy(k.y, pub.sm2.y.data(), kSm2FieldLen);
  } else {
    // The token gives the modulus at its full width, bits / 8 bytes.
    k.bits = static_cast<u32>(pub.rsa.n.size() * 8);
  }
  return kExitOk;
}

int KeyHandle(Cli& cli, KeyPair& k, bool privateKey, OBR_HANDLE& h) {
  const u32 type = k.signPair ? (privateKey ? OBR_KEY_SIGN_PRIVATE : OBR_KEY_SIGN_PUBLIC)
                              : (privateKey ? OBR_KEY_EXCH_PRIVATE : OBR_KEY_EXCH_PUBLIC);
  const u32 rc = k.s.main->ObrGetAsymKeyHandle(k.hContainer, type, &h);
  if (rc != 0) return ReportPortFailure(cli, "ObrGetAsymKeyHandle", rc, k.s.port);
  // From here the KeyPair owns the handle; a caller must not close it, or the destructor would
  // close it again.
  k.handles.push_back(h);
  return kExitOk;
}

}  // namespace obr::cli
