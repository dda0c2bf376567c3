// Runs a program the way a user at a terminal would: arguments, environment additions, standard
// input, and its exit status and both output streams back. The one child-process runner of the
// tests: the obr tests drive the staged tool through it, the software-token tests run their own
// program again as a second process, natively and under Wine.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/types.h"

namespace obr::test {

struct ProcessResult {
  int status = -1;        // exit status; -1 when the program could not be started or was killed
  bool timedOut = false;  // killed after the time limit
  std::string out, err;
};

// Variables set (or, with an empty value, removed) in the child's environment.
using EnvList = std::vector<std::pair<std::string, std::string>>;

class Process {
 public:
  Process();
  ~Process();  // kills a program still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // argv[0] is the program's full path. False when it cannot be started.
  bool Start(const std::vector<std::string>& argv, const EnvList& env, const std::string& input);
  // Waits until the program has written `needle` on its standard output or error stream (what
  // it wrote stays collected for Wait). False when it ends or the time passes first.
  bool WaitForOutput(const std::string& needle, u32 timeoutMs);
  // Waits for the end (killing it after `timeoutMs`) and collects the output.
  ProcessResult Wait(u32 timeoutMs);
  // Asks the program to stop as Ctrl-C does; false where the platform cannot send that.
  bool Interrupt();
  // Ends the program at once and reaps it; a later Wait answers status -1.
  void Kill();
  bool Running() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// This test program's own path (UTF-8), for running it again.
std::string SelfPath();

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvList& env = {},
                         const std::string& input = "", u32 timeoutMs = 120000);

}  // namespace obr::test
