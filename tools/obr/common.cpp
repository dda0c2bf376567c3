// Reporting, option parsing, input parsing and file handling shared by every command.
#include <cerrno>
#include <cstring>

#include "cli.h"
#include "json.h"
#include "platform/platform.h"

namespace obr::cli {

// ---- reporting ---------------------------------------------------------------------------------

int ReportFailureAs(Cli& cli, const std::string& what, u32 rc, const char* name,
                    const std::string& words) {
  // The caller's words win, then the general words for the code, then a fixed phrase, so the
  // message never ends without an explanation.
  std::string sentence = words;
  if (sentence.empty()) {
    const char* own = CodeWords(rc);
    sentence = own != nullptr ? own : "the operation failed";
  }
  // The text always takes 10 characters and a terminator, so 16 bytes suffice: 22 becomes
  // 0x00000016.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", rc);
  std::string code = hex;
  if (name != nullptr) code += std::string(" ") + name;
  std::fprintf(cli.err, "%s: %s: %s\n", what.c_str(), code.c_str(), sentence.c_str());
  std::fflush(cli.err);
  // In JSON mode the error is an object on standard output as well as a line on the error stream,
  // so a command that has failed must not print its own object too.
  if (cli.json) {
    Json j;
    j.BeginObject().Key("error").BeginObject().Field("what", what).Key("code").BeginObject()
        .Field("value", rc).Field("hex", hex).Key("name");
    if (name != nullptr) {
      j.String(name);
    } else {
      j.Null();
    }
    j.EndObject().Field("message", sentence).EndObject().EndObject();
    j.Print(cli.out);
  }
  return kExitFailed;
}

int ReportFailure(Cli& cli, const std::string& what, u32 rc, const std::string& words) {
  // Looks the name up from the code; a caller that has its own name for the code, or none, uses
  // ReportFailureAs directly.
  return ReportFailureAs(cli, what, rc, CodeName(rc), words);
}

int ReportError(Cli& cli, const std::string& what, const std::string& words) {
  std::fprintf(cli.err, "%s: %s\n", what.c_str(), words.c_str());
  std::fflush(cli.err);
  if (cli.json) {
    Json j;
    j.BeginObject().Key("error").BeginObject().Field("what", what).Field("message", words)
        .EndObject().EndObject();
    j.Print(cli.out);
  }
  return kExitFailed;
}

int UsageError(Cli& cli, const std::string& message, const char* usage) {
  // The synopsis only; --help gives the whole text.
  std::string synopsis = usage != nullptr ? usage : "";
  // The synopsis ends at the first blank line. Keeping end + 1 characters retains the newline of
  // its last line, so the hint starts on a line of its own; a usage text without a blank line is
  // printed whole.
  if (const std::size_t end = synopsis.find("\n\n"); end != std::string::npos)
    synopsis.resize(end + 1);
  std::fprintf(cli.err, "obr: %s\n%s(--help shows more)\n", message.c_str(), synopsis.c_str());
  std::fflush(cli.err);
  if (cli.json) {
    Json j;
    j.BeginObject().Key("error").BeginObject().Field("what", "usage").Field("message", message)
        .EndObject().EndObject();
    j.Print(cli.out);
  }
  return kExitUsage;
}

int PrintUsage(Cli& cli, const char* usage) {
  std::fputs(usage, cli.out);
  std::fflush(cli.out);
  return kExitOk;
}

// ---- options -----------------------------------------------------------------------------------

bool ParsedArgs::Has(const std::string& name) const {
  for (const auto& o : options) {
    if (o.first == name) return true;
  }
  return false;
}

std::string ParsedArgs::Value(const std::string& name, const std::string& fallback) const {
  std::string value = fallback;
  for (const auto& o : options) {
    if (o.first == name) value = o.second;
  }
  return value;
}

bool ParseArgs(const Args& args, const std::vector<OptionDef>& options, ParsedArgs& parsed,
               std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is too short to be an option and passes as an argument, which lets ReadInput and
    // WriteOutput take it for the standard streams. After "--" everything is an argument, even
    // with a leading dash.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      parsed.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      // Parsing goes on after --help, so a later unknown option still makes the call fail.
      parsed.help = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    // Only names with two dashes can carry a value inline, and the first equals sign splits:
    // "--label=a=b" gives the value "a=b". inlineValue is kept apart from the text so that
    // "--label=" counts as an empty value, not as a missing one.
    if (const std::size_t eq = a.find('='); a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    const OptionDef* def = nullptr;
    for (const OptionDef& s : options) {
      if (name == s.name) def = &s;
    }
    if (def == nullptr) {
      error = "unknown option " + name;
      return false;
    }
    if (def->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next word is taken as it is, even if it begins with a dash, and the index moves on so
      // that it is not parsed again.
      value = args[++i];
    } else if (!def->takesValue && inlineValue) {
      error = "option " + name + " takes no value";
      return false;
    }
    parsed.options.emplace_back(name, value);
  }
  return true;
}

// ---- input parsing -----------------------------------------------------------------------------

bool ParseU32(const std::string& text, u32& value, u32 min, u32 max) {
  // Ten digits are enough for 4294967295, and the largest ten-digit number still fits in the
  // 64-bit sum, so the range test catches 4294967296 instead of letting it wrap. Signs and spaces
  // are refused, and value changes only on success.
  if (text.empty() || text.size() > 10) return false;
  u64 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<u64>(c - '0');
  }
  if (v < min || v > max) return false;
  value = static_cast<u32>(v);
  return true;
}

bool ParsePort(const std::string& text, u32& port) { return ParseU32(text, port, 1, 32); }

bool ParseHex(const std::string& text, std::vector<u8>& bytes) {
  std::vector<u8> out;
  out.reserve(text.size() / 2);  // no reallocation leaves a copy of a key behind
  // Holds the first digit of a byte that waits for its second, or -1 between bytes. For "0a:FF"
  // the 0 waits, a completes 0x0A, the colon is skipped because nothing waits, and FF gives 0xFF;
  // "0:a" fails.
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if ((c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t') && high < 0) {
      continue;  // separators only between whole bytes
    } else {
      return false;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<u8>(high << 4 | v));
      high = -1;
    }
  }
  // A digit still waiting means an odd number of digits.
  if (high >= 0) return false;
  // The swap hands over the result without copying it, and the wipe then clears what bytes held
  // before. Text without digits succeeds with an empty result, so callers must check the length
  // they need.
  bytes.swap(out);
  Wipe(out);
  return true;
}

std::string ToHex(const u8* data, std::size_t length, bool upper) {
  static const char kLower[] = "0123456789abcdef";
  static const char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string text;
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // The high half of the byte comes first, so 0x3F becomes "3f", the order that ParseHex reads.
    text += digits[data[i] >> 4];
    text += digits[data[i] & 0xF];
  }
  return text;
}

// ---- files -------------------------------------------------------------------------------------

bool ReadInput(const std::string& path, std::vector<u8>& data, std::string& error) {
  const bool useStdin = path.empty() || path == "-";
  std::FILE* f = stdin;
  if (useStdin) {
    SetBinaryMode(stdin);
  } else {
    f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  data.clear();
  u8 buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  // fread returns 0 at the end and on an error alike, and only ferror tells them apart. It has to
  // be asked before fclose, after which the stream is gone.
  const bool failed = std::ferror(f) != 0;
  if (!useStdin) std::fclose(f);
  Wipe(buf, sizeof buf);  // the input may be a key
  if (failed) {
    error = "cannot read " + (useStdin ? std::string("standard input") : path);
    return false;
  }
  return true;
}

bool WriteOutput(const std::string& path, const std::vector<u8>& data, bool ownerOnly,
                 std::string& error) {
  const bool useStdout = path.empty() || path == "-";
  std::FILE* f = stdout;
  if (useStdout) {
    // Text already buffered is sent out before the mode of the stream changes.
    std::fflush(stdout);
    SetBinaryMode(stdout);
  } else {
    f = CreateOutputFile(path, ownerOnly);
    if (f == nullptr) {
      error = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  // The three results are taken one after another so that the file is closed even if writing
  // failed. Buffered data may meet a full disk only at the flush or the close, so each of them
  // counts as a write error.
  const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  const bool flushed = std::fflush(f) == 0;
  const bool closed = useStdout || std::fclose(f) == 0;
  if (!written || !flushed || !closed) {
    error = "cannot write " + (useStdout ? std::string("standard output") : path);
    return false;
  }
  return true;
}

// ---- secrets -----------------------------------------------------------------------------------

void Wipe(void* data, std::size_t length) {
  // Writes through a volatile pointer have to be carried out; plain ones to memory that is about
  // to be released could be optimised away.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (length-- > 0) *p++ = 0;
}

void Wipe(std::string& text) {
  // The bytes are overwritten while they still belong to the string, because clear alone only
  // resets the length.
  if (!text.empty()) Wipe(text.data(), text.size());
  text.clear();
}

void Wipe(std::vector<u8>& bytes) {
  if (!bytes.empty()) Wipe(bytes.data(), bytes.size());
  bytes.clear();
}

std::string TimeStamp() {
  const platform::LocalTime t = platform::Now();
  char buf[32];
  // The zero padding gives every field a fixed width, 23 characters in all for a four-digit year,
  // so the stamps sort correctly as text.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return buf;
}

}  // namespace obr::cli
