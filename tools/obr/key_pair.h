// A key pair of a container, as the sign, verify, encrypt and decrypt commands reach it: the
// application and the container opened, the pair chosen (signature or exchange), its public key
// read from the token, and key handles asked for as they are needed. Everything opened is closed
// when the KeyPair goes.
#pragma once
#include <string>
#include <vector>

#include "app_session.h"
#include "container_session.h"
#include "obrion/obr_main.h"
#include "sm2_digest.h"

namespace obr::cli {

struct KeyPair {
  KeyPair(Cli& cli, const ParsedArgs& p, const std::string& command) : c{cli, p, command, {}} {}
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  ~KeyPair();

  ContainerCommand c;  // the application, and the container looked up by name
  AppSession& s = c.s;
  std::string container;
  OBR_HANDLE hContainer = 0;
  bool signPair = true;  // the signature pair; false: the exchange pair
  bool sm2 = false;      // SM2, else RSA
  u32 bits = 0;          // the key size: 1024 or 2048 for RSA, 256 for SM2
  // The SM2 public point, which the signer digest Z takes.
  u8 x[kSm2FieldLen] = {}, y[kSm2FieldLen] = {};

  const char* PairName() const { return UsageName(signPair ? Usage::kSign : Usage::kExchange); }
  // "sm2" or "rsa2048".
  std::string AlgorithmName() const;
  std::size_t ModulusBytes() const { return bits / 8; }

  std::vector<OBR_HANDLE> handles;  // key handles to close
};

// Opens APP on `port`, the container and its pair, and reads the public key (through the
// container commands' ContainerCommand and ReadPublicKey). kExitOk, or kExitFailed after a
// message that names what is missing (the application, the container, the pair).
int OpenKeyPair(Cli& cli, u32 port, const std::string& app, const std::string& container,
                bool signPair, KeyPair& k);
// A handle of the pair's private or public key. kExitOk, or kExitFailed after the message.
int KeyHandle(Cli& cli, KeyPair& k, bool privateKey, OBR_HANDLE& h);

}  // namespace obr::cli
