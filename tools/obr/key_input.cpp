/*
 * Takes a key from one source, looking at the command line, then the file, then the terminal, and
 * decodes it from hexadecimal into the caller's buffer. Failures are reported here and become the
 * exit status. `key` may already hold bytes when a later check fails, so use it only after
 * kExitOk.
 */
#include "key_input.h"

#include <cerrno>
#include <cstring>

namespace obr::cli {
namespace {

// Reads a key file: hexadecimal text, whitespace allowed.
bool ReadKeyFile(const std::string& path, SecretBytes& key, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open the key file " + path + ": " + std::strerror(errno);
    return false;
  }
  SecretString text(512, '\0');
  const std::size_t n = std::fread(text.data(), 1, text.size(), f);
  // A full buffer counts as too long, because more text might follow; at most 511 characters,
  // whitespace included, are accepted.
  const bool tooLong = n == text.size();
  std::fclose(f);
  // Cuts off the unused NULs, which are not part of the file's text.
  text.resize(n);
  const bool ok = !tooLong && ParseHex(text, key);
  if (!ok) error = "the key file " + path + " does not hold a key as hexadecimal text";
  return ok;
}

}  // namespace

int ReadKey(Cli& cli, const ParsedArgs& p, const KeyRequest& r, SecretBytes& key) {
  if (p.Has("--key-file") && p.Has("--key-hex"))
    return UsageError(cli, "give the key once: --key-file or --key-hex", r.usage);
  const std::string digits = std::to_string(r.length * 2);
  std::string error;
  if (p.Has("--key-hex")) {
    // The length is checked here too, so that a wrong one counts as a usage error.
    if (!ParseHex(p.Secret("--key-hex"), key) || key.size() != r.length)
      return UsageError(cli, "--key-hex needs " + digits + " hexadecimal digits for " + r.name, r.usage);
  } else if (p.Has("--key-file")) {
    if (!ReadKeyFile(p.Value("--key-file"), key, error)) return ReportError(cli, r.command, error);
  } else {
    SecretString line;
    const std::string prompt = r.prompt + " (" + digits + " hexadecimal digits): ";
    if (!ReadSecretLine(prompt.c_str(), line))
      return UsageError(cli, "no terminal to ask for the key: give --key-file FILE", r.usage);
    if (!ParseHex(line, key)) return ReportError(cli, r.command, "the key is not hexadecimal text");
  }
  if (key.size() != r.length) {
    return ReportError(cli, r.command, "the key has " + std::to_string(key.size()) + " bytes; " +
                                           r.name + " needs " + std::to_string(r.length));
  }
  return kExitOk;
}

}  // namespace obr::cli
