// Reporting, option parsing, input parsing and file handling shared by every command.
#include <cerrno>
#include <cstring>

#include "base/hex.h"
#include "base/secure_wipe.h"
#include "cli.h"
#include "json.h"
#include "platform/platform.h"

namespace obr::cli {

// ---- reporting ---------------------------------------------------------------------------------

Failure CodeFailure(const std::string& what, u32 rc, const std::string& words) {
  // CodeName can give null for a code it does not know, so readers of f.name test it first. Empty
  // words are allowed: Sentence then looks up the code's own.
  Failure f;
  f.what = what;
  f.words = words;
  f.hasCode = true;
  f.rc = rc;
  f.name = CodeName(rc);
  return f;
}

// Leaves the code fields at their defaults, so SayFailure and WriteFailure leave out the code
// part.
Failure WordsFailure(const std::string& what, const std::string& words) {
  Failure f;
  f.what = what;
  f.words = words;
  return f;
}

namespace {

// The sentence of a failure with a code: the caller's words, or the code's own.
std::string Sentence(const Failure& f) {
  // A failure without a code returns its words even when they are empty, because there is no code
  // to look up.
  if (!f.words.empty() || !f.hasCode) return f.words;
  const char* own = CodeWords(f.rc);
  return own != nullptr ? own : "the operation failed";
}

// Eight digits with leading zeros, so 31 gives 0x0000001F; that is ten characters and a
// terminator, well within the buffer.
std::string HexCode(u32 rc) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", rc);
  return hex;
}

// The readable line goes to cli.err in both modes, and with --json an object with the key "error"
// goes to cli.out as well. The result is kExitFailed, so a command can return this call directly.
int Report(Cli& cli, const Failure& f) {
  SayFailure(cli, f);
  if (cli.json) {
    Json j;
    j.BeginObject().Key("error");
    WriteFailure(j, f);
    j.EndObject().Print(cli.out);
  }
  return kExitFailed;
}

}  // namespace

// Writes the line for people only, with no JSON, for use where the caller builds its own document.
// The flush puts the line out before anything written later to cli.out.
int SayFailure(Cli& cli, const Failure& f) {
  if (f.hasCode) {
    std::string code = HexCode(f.rc);
    if (f.name != nullptr) code += std::string(" ") + f.name;
    std::fprintf(cli.err, "%s: %s: %s\n", f.what.c_str(), code.c_str(), Sentence(f).c_str());
  } else {
    std::fprintf(cli.err, "%s: %s\n", f.what.c_str(), f.words.c_str());
  }
  std::fflush(cli.err);
  return kExitFailed;
}

// Writes a whole object as one value, so inside an object the caller must have written its key
// first, as Report does with "error". "code" is present only for failures with a code, and its
// "name" is null when the code has none.
void WriteFailure(Json& j, const Failure& f) {
  j.BeginObject().Field("what", f.what);
  if (f.hasCode) {
    j.Key("code").BeginObject().Field("value", f.rc).Field("hex", HexCode(f.rc)).Key("name");
    if (f.name != nullptr) {
      j.String(f.name);
    } else {
      j.Null();
    }
    j.EndObject();
  }
  j.Field("message", Sentence(f)).EndObject();
}

// For codes whose name should not come from CodeName: the looked-up name is replaced before
// reporting. A null name is allowed and leaves the name out of the line.
int ReportFailureAs(Cli& cli, const std::string& what, u32 rc, const char* name,
                    const std::string& words) {
  Failure f = CodeFailure(what, rc, words);
  f.name = name;
  return Report(cli, f);
}

int ReportFailure(Cli& cli, const std::string& what, u32 rc, const std::string& words) {
  return Report(cli, CodeFailure(what, rc, words));
}

int ReportError(Cli& cli, const std::string& what, const std::string& words) {
  return Report(cli, WordsFailure(what, words));
}

int UsageError(Cli& cli, const std::string& message, const char* usage) {
  // The synopsis only; --help gives the whole text.
  std::string synopsis = usage != nullptr ? usage : "";
  // Keeping one of the two newlines ends the synopsis with a line break, so the hint about --help
  // starts on its own line. Text with no blank line is printed whole.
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

// When an option is repeated the last one wins: "--min 4 --min 8" gives 8. The pointer refers into
// options, so it holds only while that list is unchanged; null means the option was not given.
const SecretString* ParsedArgs::Last(const std::string& name) const {
  const SecretString* value = nullptr;
  for (const auto& o : options) {
    if (o.first == name) value = &o.second;
  }
  return value;
}

// The fallback applies only when the option is missing; one given with an empty value, as in
// "--lang=", returns an empty string. The result is an ordinary string, so secret values should be
// fetched with Secret instead.
std::string ParsedArgs::Value(const std::string& name, const std::string& fallback) const {
  const SecretString* value = Last(name);
  return value != nullptr ? std::string(value->data(), value->size()) : fallback;
}

SecretString ParsedArgs::Secret(const std::string& name) const {
  const SecretString* value = Last(name);
  return value != nullptr ? *value : SecretString();
}

// Sorts the arguments into options and positionals in one pass and stops at the first error,
// leaving parsed partly filled. --help does not stop the scan, so a bad option after it still
// makes the call fail.
bool ParseArgs(const Args& args, const std::vector<OptionDef>& options, ParsedArgs& parsed,
               std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Only the option's name is ever copied into an ordinary string: "--key-hex=..." carries
    // its secret behind the '='.
    const std::string_view a(args[i]);
    // A lone "-" is shorter than two characters and so counts as a positional. After "--"
    // everything does, even text that begins with a dash.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      parsed.positional.emplace_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      parsed.help = true;
      continue;
    }
    std::string_view name = a;
    SecretString value;
    bool inlineValue = false;
    // Only names with two dashes can carry a value after '='. The first '=' splits, so
    // "--name=a=b" has the value "a=b".
    if (const std::size_t eq = a.find('='); a.substr(0, 2) == "--" && eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value.assign(a.substr(eq + 1));
      inlineValue = true;
    }
    const OptionDef* def = nullptr;
    for (const OptionDef& s : options) {
      if (name == s.name) def = &s;
    }
    if (def == nullptr) {
      error = "unknown option " + std::string(name);
      return false;
    }
    if (def->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, so a value may begin with a dash.
      // Advancing i keeps it from being read again as an option or positional.
      value = args[++i];
    } else if (!def->takesValue && inlineValue) {
      error = "option " + std::string(name) + " takes no value";
      return false;
    }
    parsed.options.emplace_back(std::string(name), std::move(value));
  }
  return true;
}

// ---- input parsing -----------------------------------------------------------------------------

bool ParseU32(const std::string& text, u32& value, u32 min, u32 max) {
  // Ten digits are enough for the largest u32, 4294967295, and even 9999999999 fits in the u64
  // sum, so the loop cannot overflow and the range check sees the true number. Signs and spaces
  // are refused. On failure value is untouched, which lets callers preload a default.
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

// Spaces, colons and line breaks may stand between bytes: "AB:CD" is read as two bytes, while
// "A:BCD" fails because one digit is pending at the colon. Other characters, and the final digit
// count, are left to DecodeInto.
bool ParseHex(std::string_view text, SecretBytes& bytes) {
  SecretString digits;
  // The digits can never outnumber the input's characters, so the buffer need not be reallocated
  // while it fills with what may be key material.
  digits.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t') {
      if (digits.size() % 2 != 0) {  // separators only between whole bytes
        bytes.clear();
        return false;
      }
      continue;
    }
    digits += c;
  }
  return hex::DecodeInto(digits, bytes);
}

std::string ToHex(const u8* data, std::size_t length, bool upper) {
  return hex::ToText(data, length, upper ? hex::Case::kUpper : hex::Case::kLower);
}

SecretString ToSecretHex(const u8* data, std::size_t length, bool upper) {
  SecretString text;
  hex::AppendTo(text, data, length, upper ? hex::Case::kUpper : hex::Case::kLower);
  return text;
}

// ---- files -------------------------------------------------------------------------------------

namespace {

// A template so that ordinary and secret vectors share one loop. An empty path or "-" means
// standard input, which is switched to binary so that bytes arrive unchanged. The old contents of
// data are dropped, and after a read error it holds whatever arrived before the error.
template <class ByteVector>
bool ReadAll(const std::string& path, ByteVector& data, std::string& error) {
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
  // A short read looks the same at end of file and on an error, so ferror has to tell them apart,
  // and it must be asked before fclose.
  const bool failed = std::ferror(f) != 0;
  if (!useStdin) std::fclose(f);
  WipeSecret(buf, sizeof buf);  // the input may be a key
  if (failed) {
    error = "cannot read " + (useStdin ? std::string("standard input") : path);
    return false;
  }
  return true;
}

}  // namespace

bool ReadInput(const std::string& path, std::vector<u8>& data, std::string& error) {
  return ReadAll(path, data, error);
}

bool ReadInput(const std::string& path, SecretBytes& data, std::string& error) {
  return ReadAll(path, data, error);
}

// An empty path or "-" means standard output, which is flushed but left open for later use.
// ownerOnly has effect only when a file is created.
bool WriteOutput(const std::string& path, const void* data, std::size_t size, bool ownerOnly,
                 std::string& error) {
  const bool useStdout = path.empty() || path == "-";
  std::FILE* f = stdout;
  if (useStdout) {
    // Text already buffered has to leave before the mode changes, or it would be written under the
    // binary rules.
    std::fflush(stdout);
    SetBinaryMode(stdout);
  } else {
    f = CreateOutputFile(path, ownerOnly);
    if (f == nullptr) {
      error = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  // Each step is its own statement so that the file is closed even if writing failed. All three
  // results count, because buffered data may hit a full disk only at the flush or the close.
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  const bool flushed = std::fflush(f) == 0;
  const bool closed = useStdout || std::fclose(f) == 0;
  if (!written || !flushed || !closed) {
    error = "cannot write " + (useStdout ? std::string("standard output") : path);
    return false;
  }
  return true;
}

// Local time with fixed-width, zero-padded fields, 23 characters for a four-digit year, so stamps
// line up and sort as text.
std::string TimeStamp() {
  const platform::LocalTime t = platform::Now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return buf;
}

}  // namespace obr::cli
