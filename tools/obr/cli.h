// What every `obr` command shares: the loaded library and its tables, the output mode and the
// conventions for results and exit codes. Commands live one group per file (cmd_<group>.cpp)
// and are dispatched by main.cpp.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/types.h"

struct ObrFunctionList;
struct ObrAuxFunctionList;
struct ObrCfgFunctionList;
struct ObrUIFunctionList;

namespace obr::cli {

// Exit status: 0 success, 1 the operation failed, 2 usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;

class Cli {
 public:
  bool json = false;           // --json: machine-readable output
  std::string libraryPath;     // --library PATH; empty: the library staged beside obr
  std::FILE* out = stdout;
  std::FILE* err = stderr;

  // The tables of the loaded library; the library is loaded on first use. Null (after a message
  // in words on `err`) when the library or its getter cannot be reached.
  const ObrFunctionList* Main();
  const ObrAuxFunctionList* Aux();
  const ObrCfgFunctionList* Cfg();
  const ObrUIFunctionList* Ui();
  // Directory of the obr executable (with its trailing separator), where the staged library,
  // driver and configuration lie.
  std::string OwnDirectory() const;
};

// "0xC0450009 RC_BAD_PORT" (the name is left out for a code without one).
std::string DescribeResult(u32 rc);
// Prints "<what>: <code> <name>: <words>" on err and returns kExitFailed.
int ReportFailure(Cli& cli, const std::string& what, u32 rc, const std::string& words = "");
// Prints the usage text on err and returns kExitUsage.
int UsageError(Cli& cli, const std::string& message, const char* usage);

// Command groups implemented in their own files.
int RunCfgCommand(Cli& cli, const Args& args);    // cmd_cfg.cpp
int RunTokenCommand(Cli& cli, const Args& args);  // cmd_token.cpp

}  // namespace obr::cli
