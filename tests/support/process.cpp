#include "support/process.h"

namespace obr::test {

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvList& env,
                         const std::string& input, u32 timeoutMs) {
  Process p;
  if (!p.Start(argv, env, input)) return {};
  return p.Wait(timeoutMs);
}

}  // namespace obr::test
