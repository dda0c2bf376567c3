/*
 * Runs this same test program again as a child limited to one gtest filter, then relays its error
 * output and exit status once waited for.
 */
#include "sys.h"

#include <cstdio>

namespace obr::sttest {

bool Child::Start(const std::string& test) {
  const std::string self = test::SelfPath();
  if (self.empty()) return false;
  return process_.Start({self, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, {},
                        "");
}

int Child::Wait(std::uint32_t timeoutMs) {
  const test::ProcessResult r = process_.Wait(timeoutMs);
  std::fputs(r.err.c_str(), stderr);
  return r.status;
}

}  // namespace obr::sttest
