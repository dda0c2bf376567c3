#include "ui/posix/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/library_suffix.h"
#include "core/module_path.h"
#include "core/trace.h"
#include "platform/platform.h"
#include "platform/posix/stream_socket.h"

extern char** environ;

namespace obr {
namespace {

namespace proto = uimodel::helper;

// The descriptor number the helper finds its socket on.
constexpr int kHelperFd = 3;
// How long a helper that has answered (or whose socket was closed) may take to exit.
constexpr u32 kExitGraceMs = 2000;

// The helpers that run now, so that an unload can end them.
std::mutex g_liveMutex;
constexpr std::size_t kMaxLive = 8;
pid_t g_live[kMaxLive] = {};

void Register(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  for (pid_t& p : g_live) {
    if (p == 0) {
      p = pid;
      return;
    }
  }
}

void Unregister(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  for (pid_t& p : g_live) {
    if (p == pid) p = 0;
  }
}

void TraceErrno(const char* what, int error) {
  TraceMsg(what);
  TraceValue("errno", static_cast<u32>(error));
}

// Waits for this pid only. ECHILD: the system reaped it already (SIGCHLD ignored by the host).
void Reap(pid_t pid) {
  const u32 start = platform::TickCountMs();
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (platform::TickCountMs() - start >= kExitGraceMs) break;
    platform::SleepMs(10);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// What reaches the helper of the host's environment: only what a Qt program needs to reach the
// display and to look like the desktop's other programs (locale, fonts, theme, scaling, where
// Qt and its plugins lie). The host's other variables (a token, a password, a proxy's
// credentials) stay with the host: the helper is a program of its own.
constexpr const char* kPassedVariables[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
    "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS", "HOME",
    "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "FONTCONFIG_FILE", "FONTCONFIG_PATH",
    "LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM", "QT_QPA_PLATFORM_PLUGIN_PATH",
    "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
    "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
    // Read only by the test build of the helper; the shipped one has no such channel.
    "OBR_UI_TEST_CHANNEL",
};

// The environment entries of the host that the helper gets ("NAME=value", pointing into the
// host's environment block, which posix_spawn copies at once).
void HelperEnvironment(char* out[], std::size_t capacity) {
  std::size_t n = 0;
  for (char** e = environ; e != nullptr && *e != nullptr && n + 1 < capacity; ++e) {
    const char* entry = *e;
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr) continue;
    const std::size_t length = static_cast<std::size_t>(equals - entry);
    for (const char* name : kPassedVariables) {
      if (std::strlen(name) == length && std::strncmp(entry, name, length) == 0) {
        out[n++] = *e;
        break;
      }
    }
  }
  out[n] = nullptr;
}

bool HelperPath(std::string& out) {
  wchar16 path[kPathUnits];
  if (BuildOwnSiblingPath(Sibling::UiHelper, path) != 0) return false;
  std::size_t units = 0;
  while (path[units] != 0) ++units;
  out.assign(units * 3 + 1, '\0');
  const std::size_t n = platform::Utf16ToAnsi(path, units, out.data(), out.size() - 1);
  if (n == platform::npos) return false;
  out.resize(n);
  return true;
}

}  // namespace

bool SendAll(int fd, const SecretBytes& message) {
  return platform::SendAll(fd, message.data(), message.size());
}

bool HelperProcess::Start() {
  Finish();
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0)) {
    TraceMsg("ui helper: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  std::string path;
  if (!HelperPath(path)) {
    TraceMsg("ui helper: its file name cannot be derived from the library's");
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    TraceMsg("ui helper: missing or not executable:");
    TraceMsg(path.c_str());
    return false;
  }
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    TraceErrno("ui helper: socketpair failed", errno);
    return false;
  }
  // The child's end is moved to fd 3 in the child; one that already is 3 (or lower) would keep
  // its close-on-exec flag through the dup2 or be overwritten, so it goes above first.
  if (sv[1] <= kHelperFd) {
    const int moved = ::fcntl(sv[1], F_DUPFD_CLOEXEC, kHelperFd + 1);
    ::close(sv[1]);
    sv[1] = moved;
    if (moved < 0) {
      ::close(sv[0]);
      TraceErrno("ui helper: cannot place its socket", errno);
      return false;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // No terminal for the helper: standard streams go to /dev/null; only its socket is passed.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, sv[1], kHelperFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kHelperFd + 1);
  // The host's signal dispositions and mask are its own business; the helper starts clean.
  sigset_t defaults, mask;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Its only argument is its path; nothing of a request travels on the command line.
  char* argv[] = {path.data(), nullptr};
  constexpr std::size_t kEnvCapacity = sizeof kPassedVariables / sizeof kPassedVariables[0] + 1;
  char* env[kEnvCapacity];
  HelperEnvironment(env, kEnvCapacity);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    TraceErrno("ui helper: cannot be started", rc);
    return false;
  }
  pid_ = pid;
  fd_ = sv[0];
  Register(pid_);
  return true;
}

bool HelperProcess::Send(const SecretBytes& message) {
  if (fd_ < 0) return false;
  if (SendAll(fd_, message)) return true;
  TraceMsg("ui helper: gone before it took the request");
  return false;
}

bool HelperProcess::ReadAnswer(proto::Answer* answer) {
  if (fd_ < 0) return false;
  for (;;) {
    u8 head[proto::kLengthBytes];
    u32 length = 0;
    if (!platform::ReceiveAll(fd_, head, sizeof head)) {
      TraceMsg("ui helper: ended without an answer");
      return false;
    }
    if (!proto::MessageLength(head, &length)) {
      TraceMsg("ui helper: message length out of range");
      return false;
    }
    SecretBytes payload(length);
    if (!platform::ReceiveAll(fd_, payload.data(), length)) {
      TraceMsg("ui helper: ended within a message");
      return false;
    }
    proto::Kind kind{};
    proto::PayloadKind(payload.data(), payload.size(), &kind);
    if (kind == proto::Kind::kNote) {
      std::u16string note;
      if (proto::DecodeNote(payload.data(), payload.size(), &note)) {
        const std::u16string line = u"ui helper: " + note;
        TraceWideMsg(line.c_str());
      }
      continue;
    }
    if (kind == proto::Kind::kAnswer && proto::DecodeAnswer(payload.data(), payload.size(), answer)) {
      return true;
    }
    TraceMsg("ui helper: malformed answer");
    return false;
  }
}

void HelperProcess::Finish() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (pid_ > 0) {
    Reap(pid_);
    Unregister(pid_);
    pid_ = -1;
  }
}

void ReapAllHelpers() {
  pid_t pids[kMaxLive];
  {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    for (std::size_t i = 0; i < kMaxLive; ++i) {
      pids[i] = g_live[i];
      g_live[i] = 0;
    }
  }
  for (pid_t pid : pids) {
    if (pid <= 0) continue;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace obr
