// One run of the dialog helper program: started with posix_spawn beside the library, spoken to
// over a socketpair that is the only descriptor it inherits, and reaped by its own pid. The
// host's process is left as it was: no signal handler, no SIGPIPE (every send carries
// MSG_NOSIGNAL), no wait for any child but this one, and ECHILD (a host that ignores SIGCHLD has
// its children reaped by the system) is taken as "already gone".
#pragma once
#include <sys/types.h>

#include "base/secret.h"
#include "base/types.h"
#include "uimodel/helper_protocol.h"

namespace obr {

class HelperProcess {
 public:
  HelperProcess() = default;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() { Finish(); }

  // Starts the helper beside the library; false (and traced why) when there is no display, the
  // helper file is missing or cannot be started.
  bool Start();
  // Sends one whole message; false when the helper is gone.
  bool Send(const SecretBytes& message);
  // Reads messages until the answer, tracing the helper's notes on the way. False when the
  // helper ended (or broke the protocol) before it answered.
  bool ReadAnswer(uimodel::helper::Answer* answer);
  // Closes the socket and reaps the helper (killed when it does not end on its own soon).
  void Finish();

  int Socket() const { return fd_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// Sends a whole message on a socket without raising SIGPIPE; false when the peer is gone.
bool SendAll(int fd, const SecretBytes& message);

// Every helper still running when the library is unloaded is ended and reaped.
void ReapAllHelpers();

}  // namespace obr
