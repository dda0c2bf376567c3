// A spinner on the error stream for one long blocking call (key generation): the call runs on a
// worker thread while the spinner turns. It shows only when the error stream is a terminal and
// never with --json, so scripts and pipes see nothing of it.
#pragma once
#include <functional>
#include <string>

#include "cli.h"

namespace obr::cli {

// Runs `op` and returns its result; `what` ("generating an SM2 key pair") heads the line.
u32 RunWithSpinner(Cli& cli, const std::string& what, const std::function<u32()>& op);

}  // namespace obr::cli
