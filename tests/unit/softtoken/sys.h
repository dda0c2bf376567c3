// What the software-token tests need of the operating system beyond the platform layer: the
// environment (the driver reads its store from OBR_TOKEN_STORE) and child processes, which are
// this test program run again with one disabled test selected.
#pragma once
#include <cstdint>
#include <string>

#include "support/env.h"
#include "support/process.h"

namespace obr::sttest {

using test::GetEnv;
using test::SetEnv;

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Runs this program again with the gtest filter `test` (disabled tests included), its standard
  // output discarded. The child inherits this process's environment.
  bool Start(const std::string& test);
  // The child's exit status; -1 when it was killed or did not end within timeoutMs (it is killed
  // then). Its error stream is passed on.
  int Wait(std::uint32_t timeoutMs);
  void Kill() { process_.Kill(); }
  bool Running() const { return process_.Running(); }

 private:
  test::Process process_;  // killed when still running at the end
};

}  // namespace obr::sttest
