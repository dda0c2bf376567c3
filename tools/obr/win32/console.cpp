// Terminal and file services of obr on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

#include "base/secure_wipe.h"
#include "cli.h"

namespace obr::cli {

const char* LibraryExtension() { return ".dll"; }

bool ReadSecretLine(const char* prompt, SecretString& line) {
  // The console itself, not standard input: the data to encrypt may come on stdin.
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) {
    CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return false;
  }
  DWORD written = 0;
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleA(out, prompt, static_cast<DWORD>(std::char_traits<char>::length(prompt)), &written,
                  nullptr);
  }
  SetConsoleMode(in, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  line.clear();  // a wiping string: growing it leaves no copy of the secret behind
  bool ok = false;
  char c;
  DWORD n = 0;
  while (ReadFile(in, &c, 1, &n, nullptr) && n == 1) {
    if (c == '\r') continue;
    if (c == '\n') {
      ok = true;
      break;
    }
    line += c;
  }
  WipeSecret(&c, sizeof c);
  SetConsoleMode(in, mode);
  if (out != INVALID_HANDLE_VALUE) {
    WriteConsoleA(out, "\r\n", 2, &written, nullptr);
    CloseHandle(out);
  }
  CloseHandle(in);
  if (!ok) line.clear();
  return ok;
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void SetBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

std::FILE* CreateOutputFile(const std::string& path, bool /*ownerOnly*/) {
  // Windows gives a new file the access rules of its directory, which obr does not narrow;
  // docs/obr.md advises writing private keys inside the user's own profile.
  return std::fopen(path.c_str(), "wb");
}

bool FileExists(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace obr::cli
