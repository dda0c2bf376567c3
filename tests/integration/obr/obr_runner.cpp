/*
 * Puts together the argument list and environment of a run of the staged program and hands them to
 * RunProcess or Process::Start. The constructor makes the token store folder first, so a run finds
 * it in place. Environment() is rebuilt for each run, so a variable added between two runs reaches
 * the second. RunJson goes through Run and adds checks of the exit status and of the parse.
 */
#include "obr_runner.h"

#include <filesystem>

namespace obr::test {

bool IsWindows() { return std::string(OBR_TEST_LIB_SUFFIX) == ".dll"; }

std::string StagedFile(const std::string& name) {
  return Utf8(JoinPath(NativePath(OBR_TEST_STAGE_DIR), Utf16(name)));
}

std::string ObrProgram() { return StagedFile(IsWindows() ? "obr.exe" : "obr"); }
std::string LibraryName() { return std::string("TovikAPI") + OBR_TEST_LIB_SUFFIX; }
std::string DriverName() { return std::string("TovikZel_Drv_API") + OBR_TEST_LIB_SUFFIX; }

std::string Printed(const ProcessResult& r) {
  return "status " + std::to_string(r.status) + (r.timedOut ? " (timed out)" : "") +
         "\n--- stdout ---\n" + r.out + "\n--- stderr ---\n" + r.err;
}

ObrTest::ObrTest() {
  std::filesystem::create_directories(std::filesystem::path(home_.File(u"tokens")));
  store_ = Utf8(home_.File(u"tokens"));
}

EnvList ObrTest::Environment() const {
  const std::string home = Home();
  EnvList env{{"OBR_TOKEN_STORE", store_}, {"HOME", home},          {"XDG_DATA_HOME", home},
              {"XDG_CONFIG_HOME", home},   {"LOCALAPPDATA", home},  {"APPDATA", home},
              {"WINEDEBUG", "-all"},
              // No display: a --gui PIN fails at once instead of opening a dialog (the staged
              // helper's) that nobody answers.
              {"DISPLAY", ""},             {"WAYLAND_DISPLAY", ""}};
  // The extra variables come last, so a reader that sets them in order and overwrites, as the
  // terminal test does with setenv, ends up with the added value.
  env.insert(env.end(), extra_.begin(), extra_.end());
  return env;
}

ProcessResult ObrTest::Run(const std::vector<std::string>& args, const std::string& input,
                           u32 timeoutMs) {
  std::vector<std::string> argv{ObrProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, Environment(), input, timeoutMs);
}

bool ObrTest::Start(Process& p, const std::vector<std::string>& args) {
  std::vector<std::string> argv{ObrProgram()};
  argv.insert(argv.end(), args.begin(), args.end());
  return p.Start(argv, Environment(), "");
}

JsonValue ObrTest::RunJson(const std::vector<std::string>& args, int expectedStatus,
                           const std::string& input) {
  std::vector<std::string> withJson{"--json"};
  withJson.insert(withJson.end(), args.begin(), args.end());
  const ProcessResult r = Run(withJson, input);
  EXPECT_EQ(r.status, expectedStatus) << Printed(r);
  JsonValue v;
  std::string error;
  // Both checks are EXPECTs, so after a mismatch the test is marked failed but goes on with
  // whatever v holds.
  EXPECT_TRUE(ParseJson(r.out, v, error)) << error << "\n" << Printed(r);
  return v;
}

}  // namespace obr::test
