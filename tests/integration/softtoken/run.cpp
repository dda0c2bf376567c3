#include "run.h"

#include <cstdio>

#include "support/process.h"
#include "support/temp_dir.h"

namespace obr::sttest {

std::string ObrPath() {
  return test::Utf8(test::NativePath(std::string(OBR_TEST_STAGE_DIR) + "/obr" OBR_TEST_EXE_SUFFIX));
}

int Run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const test::ProcessResult r = test::RunProcess(argv, {}, "", 60000);
  std::fputs(r.err.c_str(), stderr);
  return r.status;
}

}  // namespace obr::sttest
