// obr on a terminal: PINs asked with echo off, and the shared spinner and progress bar of long
// work, which show only there (the other tests run obr on pipes, where nothing of them appears).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "../token_fixture.h"

namespace obr::test {
namespace {

struct TerminalRun {
  int status = -1;
  std::string screen;  // everything obr wrote to the terminal, both streams
};

class ObrTerminal : public ObrToken {
 protected:
  ObrTerminal() : ObrToken("tty", 512 * 1024) {}

  // obr with `args` on a new pseudo-terminal of its own. When the screen shows `prompt`, `answer`
  // is typed, once the terminal's echo is off (obr turns it off after showing the prompt).
  TerminalRun OnTerminal(const std::vector<std::string>& args, const std::string& prompt = "",
                         const std::string& answer = "") {
    TerminalRun run;
    std::vector<std::string> argv{ObrProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    const EnvList env = Environment();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
      ADD_FAILURE() << "forkpty failed";
      return run;
    }
    if (pid == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> cargv;
      for (std::string& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    bool answered = prompt.empty();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!answered && run.screen.find(prompt) != std::string::npos) {
        termios t{};
        if (tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) == 0) {
          EXPECT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
          answered = true;
        }
      }
      pollfd pfd{master, POLLIN, 0};
      if (poll(&pfd, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO: obr has ended and the terminal is closed
      run.screen.append(buf, static_cast<std::size_t>(n));
    }
    // The terminal can close a little before the process can be reaped.
    int wstatus = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      poll(nullptr, 0, 10);
    if (ended == 0) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "obr did not end in time:\n" << run.screen;
      waitpid(pid, &wstatus, 0);
    }
    close(master);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    EXPECT_TRUE(answered) << "no prompt " << prompt << " on:\n" << run.screen;
    return run;
  }
};

TEST_F(ObrTerminal, PinsAreAskedWithEchoOffAndLongWorkShowsProgress) {
  // The PIN prompt, answered on the terminal: the PIN never appears on it.
  TerminalRun t = OnTerminal({"pin", "verify", port_, "DEFAULT"}, "Enter the user PIN: ", "123456\n");
  EXPECT_EQ(t.status, 0) << t.screen;
  EXPECT_NE(t.screen.find("the user PIN is right"), std::string::npos) << t.screen;
  EXPECT_EQ(t.screen.find("123456"), std::string::npos) << "the PIN was echoed:\n" << t.screen;

  const std::string big = WriteHomeFile("big.bin", std::string(100 * 1024, 'b'));
  for (const char* c : {"mine", "other"}) {
    t = OnTerminal({"container", "create", port_, "DEFAULT", c, "--pin-file", user_});
    ASSERT_EQ(t.status, 0) << t.screen;
  }
  t = OnTerminal({"file", "create", port_, "DEFAULT", "big", "--size", std::to_string(100 * 1024), "--pin-file", user_});
  ASSERT_EQ(t.status, 0) << t.screen;
  struct Case {
    std::vector<std::string> args, again;  // the same work twice: on the terminal, then with --json
    const char* shows;
  } cases[] = {
      {{"key", "gen", port_, "DEFAULT", "mine", "rsa1024", "--pin-file", user_},
       {"key", "gen", port_, "DEFAULT", "other", "rsa1024", "--pin-file", user_},
       "generating an RSA-1024 signature key pair"},
      {{"aux", "rsa-gen", "1024", "--private", InHome("k1.pem")},
       {"aux", "rsa-gen", "1024", "--private", InHome("k2.pem")},
       "generating a 1024-bit RSA key pair"},
      {{"file", "write", port_, "DEFAULT", "big", big, "--pin-file", user_},
       {"file", "write", port_, "DEFAULT", "big", big, "--pin-file", user_},
       "writing big"},
      {{"file", "read", port_, "DEFAULT", "big", "-o", InHome("back1.bin")},
       {"file", "read", port_, "DEFAULT", "big", "-o", InHome("back2.bin")},
       "reading big"},
      {{"hash", port_, "sm3", big}, {"hash", port_, "sm3", big}, "hashing"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    t = OnTerminal(c.args);
    EXPECT_EQ(t.status, 0) << t.screen;
    EXPECT_NE(t.screen.find(c.shows), std::string::npos) << t.screen;
    std::vector<std::string> json{"--json"};
    json.insert(json.end(), c.again.begin(), c.again.end());
    t = OnTerminal(json);
    EXPECT_EQ(t.status, 0) << t.screen;
    EXPECT_EQ(t.screen.find(c.shows), std::string::npos) << "progress with --json:\n" << t.screen;
  }
}

}  // namespace
}  // namespace obr::test
