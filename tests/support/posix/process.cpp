// Child processes on POSIX: fork and exec with three pipes, read with poll. The child runs in a
// session of its own, so it has no controlling terminal and nothing can stop to ask the user.
#include "support/process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace obr::test {
namespace {

u64 NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000 + static_cast<u64>(ts.tv_nsec) / 1000000;
}

}  // namespace

struct Process::Impl {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
  std::string input;
  std::size_t written = 0;
  ProcessResult result;

  // One round of moving bytes, waiting at most until `deadline`. False once both output pipes
  // are closed.
  bool Pump(u64 deadline) {
    if (out < 0 && err < 0) return false;
    pollfd fds[3];
    int* owners[3];
    int n = 0;
    for (int* fd : {&out, &err}) {
      if (*fd >= 0) {
        fds[n] = {*fd, POLLIN, 0};
        owners[n++] = fd;
      }
    }
    if (in >= 0) {
      fds[n] = {in, POLLOUT, 0};
      owners[n++] = &in;
    }
    const u64 now = NowMs();
    const int wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
    const int ready = poll(fds, static_cast<nfds_t>(n), wait);
    if (ready <= 0) return true;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int* fd = owners[i];
      if (fd == &in) {
        const ssize_t w = write(in, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in);
          in = -1;
        }
        continue;
      }
      char buf[4096];
      const ssize_t got = read(*fd, buf, sizeof buf);
      if (got <= 0) {
        close(*fd);
        *fd = -1;
      } else {
        (fd == &out ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
      }
    }
    return true;
  }
};

Process::Process() : impl_(std::make_unique<Impl>()) {}

Process::~Process() {
  if (impl_->pid > 0) {
    kill(impl_->pid, SIGKILL);
    waitpid(impl_->pid, nullptr, 0);
  }
  for (int fd : {impl_->in, impl_->out, impl_->err})
    if (fd >= 0) close(fd);
}

bool Process::Start(const std::vector<std::string>& argv, const EnvList& env,
                    const std::string& input) {
  if (argv.empty()) return false;
  int pin[2], pout[2], perr[2];
  if (pipe2(pin, O_CLOEXEC) != 0) return false;
  if (pipe2(pout, O_CLOEXEC) != 0) return false;
  if (pipe2(perr, O_CLOEXEC) != 0) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    setsid();
    dup2(pin[0], 0);
    dup2(pout[1], 1);
    dup2(perr[1], 2);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pin[0]);
  close(pout[1]);
  close(perr[1]);
  Impl& p = *impl_;
  p.pid = pid;
  p.in = pin[1];
  p.out = pout[0];
  p.err = perr[0];
  p.input = input;
  fcntl(p.in, F_SETFL, O_NONBLOCK);
  if (input.empty()) {
    close(p.in);
    p.in = -1;
  }
  return true;
}

bool Process::WaitForOutput(const std::string& needle, u32 timeoutMs) {
  Impl& p = *impl_;
  const u64 deadline = NowMs() + timeoutMs;
  for (;;) {
    if (p.result.out.find(needle) != std::string::npos ||
        p.result.err.find(needle) != std::string::npos)
      return true;
    if (NowMs() >= deadline || !p.Pump(deadline)) return false;
  }
}

ProcessResult Process::Wait(u32 timeoutMs) {
  Impl& p = *impl_;
  if (p.pid <= 0) return {};
  const u64 deadline = NowMs() + timeoutMs;
  while (p.Pump(deadline)) {
    if (NowMs() >= deadline) {
      p.result.timedOut = true;
      kill(p.pid, SIGKILL);
      break;
    }
  }
  int status = 0;
  if (waitpid(p.pid, &status, 0) == p.pid && WIFEXITED(status)) {
    p.result.status = WEXITSTATUS(status);
  }
  if (p.result.timedOut) p.result.status = -1;
  p.pid = -1;
  return std::move(p.result);
}

bool Process::Interrupt() { return impl_->pid > 0 && kill(impl_->pid, SIGINT) == 0; }

void Process::Kill() {
  Impl& p = *impl_;
  if (p.pid <= 0) return;
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  p.pid = -1;
}

bool Process::Running() const { return impl_->pid > 0; }

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace obr::test
