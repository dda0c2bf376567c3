// Terminal and file services of obr on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "base/secure_wipe.h"
#include "cli.h"

namespace obr::cli {

const char* LibraryExtension() { return ".so"; }

bool ReadSecretLine(const char* prompt, SecretString& line) {
  // The controlling terminal, not standard input: the data to encrypt may come on stdin.
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return false;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  (void)!write(fd, prompt, std::char_traits<char>::length(prompt));
  if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
    close(fd);
    return false;
  }
  line.clear();  // a wiping string: growing it leaves no copy of the secret behind
  bool ok = false;
  char c;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n' || c == '\r') {
      ok = true;
      break;
    }
    line += c;
  }
  WipeSecret(&c, sizeof c);
  tcsetattr(fd, TCSAFLUSH, &saved);
  close(fd);
  if (!ok) line.clear();
  return ok;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void SetBinaryMode(std::FILE*) {}

std::FILE* CreateOutputFile(const std::string& path, bool ownerOnly) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                      ownerOnly ? 0600 : 0666);
  if (fd < 0) return nullptr;
  // An existing file keeps its mode through O_TRUNC; a private key must not stay readable.
  if (ownerOnly && fchmod(fd, 0600) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "wb");
  if (f == nullptr) close(fd);
  return f;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace obr::cli
