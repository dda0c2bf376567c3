// The staged obr run as a user runs it, with a token store, home and data directories of the
// test's own: a test never touches the user's tokens.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_value.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace obr::test {

// A path in the staged folder ("obr", "TovikAPI", ...): the platform's file ending is added for
// the names that have one.
std::string StagedFile(const std::string& name);
std::string ObrProgram();
std::string LibraryName();  // "TovikAPI.so" or "TovikAPI.dll"
std::string DriverName();   // "TovikZel_Drv_API.so" or ".dll"
bool IsWindows();

class ObrTest : public ::testing::Test {
 protected:
  ObrTest();

  // obr with these arguments; the environment points every per-user place into the test's home.
  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "",
                    u32 timeoutMs = 120000);
  // Starts obr without waiting for it.
  bool Start(Process& p, const std::vector<std::string>& args);
  // Runs with --json and parses the output (failing the test when it does not parse).
  JsonValue RunJson(const std::vector<std::string>& args, int expectedStatus = 0,
                    const std::string& input = "");

  std::string Home() const { return Utf8(home_.Path()); }
  std::string Store() const { return store_; }
  std::string InHome(const std::string& name) const { return Utf8(home_.File(Utf16(name))); }
  EnvList Environment() const;
  // One more variable in the environment of every later run.
  void AddEnvironment(const std::string& name, const std::string& value) { extra_.emplace_back(name, value); }

 private:
  EnvList extra_;
  TempDir home_{"obr-home"};
  std::string store_;
};

// "what the command printed", for failure messages.
std::string Printed(const ProcessResult& r);

}  // namespace obr::test
