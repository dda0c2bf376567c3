// Runs the staged `obr` as another process; the environment it inherits is set with SetEnv.
#pragma once
#include <string>
#include <vector>

#include "support/env.h"

namespace obr::sttest {

using test::SetEnv;

// The staged obr with its platform's file ending.
std::string ObrPath();
// Runs the program with the arguments (standard output discarded, its error stream passed on)
// and returns its exit status, or -1 when it cannot be started or does not end within a minute.
int Run(const std::string& program, const std::vector<std::string>& args);

}  // namespace obr::sttest
