// Stand-ins for the command groups whose own files have not landed yet (cmd_token.cpp). CMake
// defines OBR_PENDING_<group> only while that file is absent, so a stand-in never meets the real
// definition; this file goes away once every group exists.
#include "cli.h"

namespace obr::cli {

#ifdef OBR_PENDING_cfg
int RunCfgCommand(Cli& cli, const Args& args) {
  return ReportError(cli, "obr cfg", "the configuration tool is not part of this build yet");
}
#endif

#ifdef OBR_PENDING_token
int RunTokenCommand(Cli& cli, const Args& args) {
  return ReportError(cli, "obr token", "the token commands are not part of this build yet");
}
#endif

}  // namespace obr::cli
