// What the container, key and certificate commands share: an application with its login, a
// container opened by name (an unknown name said in words), the usage of a pair (signature or
// exchange) and the container's public keys read into the DER module's form.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app_session.h"
#include "der/keys.h"
#include "json.h"

namespace obr::cli {

// Which of a container's two pairs a command works on.
enum class Usage { kSign, kExchange };
const char* UsageName(Usage u);  // "signature" or "exchange"
const char* UsageKey(Usage u);   // "sign" or "exchange" (JSON)

// A container command's application and the way it logs in. Logins follow the file commands:
// with --pin-file obr logs in first; without it obr asks (echo off) when the token answers that
// a login is needed. Commands that use a private key call RequireUser, which always logs in.
struct ContainerCommand {
  Cli& cli;
  const ParsedArgs& p;
  std::string command;  // "obr key gen", for messages
  AppSession s;

  // Logs in now when a PIN file was given.
  int Prepare();
  // Logs in with the user PIN unless this run already has.
  int RequireUser();
  // Runs `op`; when the token wants a login this run has not made, logs in and runs it once more.
  // The status is in `rc`; the returned value is a failure status of the login.
  int Call(const std::function<u32()>& op, u32& rc);
  // The container names of the application; kExitFailed after a message.
  int Names(std::vector<std::string>& names);
  // kExitOk when the application holds the container; else kExitFailed after saying so in words.
  int Require(const std::string& name);
  // Opens a container by name; a name the application does not hold is said in words.
  int Open(const std::string& name, OBR_HANDLE& h);
  // ReportFailure with words for the codes a container operation meets.
  int Failure(const std::string& what, u32 rc, const std::string& container);
};

// Closes a container (or key) handle when it goes.
class HandleCloser {
 public:
  HandleCloser(const ObrFunctionList* main, OBR_HANDLE h) : main_(main), h_(h) {}
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;
  ~HandleCloser();

 private:
  const ObrFunctionList* main_;
  OBR_HANDLE h_;
};

// Reads the public key of one pair of an open container with ObrReadPubKey; kExitFailed after a
// message (a missing pair said in words).
int ReadPublicKey(ContainerCommand& c, OBR_HANDLE container, const std::string& name, Usage usage,
                  der::PublicKey& key);

// The pair that --sign (the default) or --exchange names; false when both are given.
bool PairOption(const ParsedArgs& p, Usage& usage);

// What the export commands give: `der` armoured under `label`, or as DER with --der, on standard
// output or to -o FILE. With --json and no -o, a document with the PEM text and the fields that
// `fields` adds; with --json and -o, a document naming the output.
int WriteExport(ContainerCommand& c, const std::string& name, Usage usage, const char* label,
                der::View der, const std::function<void(Json&)>& fields);

// "SM2", "RSA-1024", "RSA-2048" for a container's algorithm word; null for 0 or another.
const char* AlgorithmName(u32 algId);

}  // namespace obr::cli
