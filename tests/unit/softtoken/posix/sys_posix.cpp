/*
 * Changes and reads the environment and runs this program again as a child process. Start records
 * the pid in handle_; Wait and Kill set it back to -1 once the child is reaped, so that a pid the
 * system may reuse is not signalled later. The destructor goes through Kill, which then does
 * nothing.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../sys.h"

extern char** environ;

namespace obr::sttest {

void SetEnv(const char* name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
}

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

Child::~Child() { Kill(); }

bool Child::Start(const std::string& test) {
  std::string filter = "--gtest_filter=" + test;
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), filter.data(), const_cast<char*>("--gtest_also_run_disabled_tests"),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  handle_ = pid;
  return true;
}

// Polls every 5 ms and counts the sleeps instead of reading a clock, so a busy machine may wait
// longer than timeoutMs. With 12 the child is polled at 0, 5, 10 and 15, then killed; with 0 it is
// polled once.
int Child::Wait(std::uint32_t timeoutMs) {
  if (handle_ == -1) return -1;
  for (std::uint32_t waited = 0;; waited += 5) {
    int status = 0;
    pid_t r = ::waitpid(static_cast<pid_t>(handle_), &status, WNOHANG);
    if (r == static_cast<pid_t>(handle_)) {
      handle_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0) {
      handle_ = -1;
      return -1;
    }
    if (waited >= timeoutMs) {
      Kill();
      return -1;
    }
    ::usleep(5000);
  }
}

void Child::Kill() {
  if (handle_ == -1) return;
  ::kill(static_cast<pid_t>(handle_), SIGKILL);
  int status = 0;
  ::waitpid(static_cast<pid_t>(handle_), &status, 0);
  handle_ = -1;
}

}  // namespace obr::sttest
