// What every `obr` command shares: the loaded library and its tables, the output mode and the
// conventions for results and exit codes. Commands live one group per file (cmd_<group>.cpp)
// and are dispatched by main.cpp.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "base/types.h"

struct ObrFunctionList;
struct ObrAuxFunctionList;
struct ObrCfgFunctionList;
struct ObrUIFunctionList;

namespace obr::cli {

// Exit status: 0 success, 1 the operation failed, 2 usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The arguments of a command. Any of them may be a secret (--key-hex, --dev-pin), so every copy
// the tool makes of them wipes itself.
using Args = std::vector<SecretString>;

class Cli {
 public:
  Cli() = default;
  Cli(const Cli&) = delete;
  Cli& operator=(const Cli&) = delete;
  ~Cli();

  bool json = false;           // --json: machine-readable output
  bool gui = false;            // --gui: PINs from the library's PIN dialogs, not the terminal
  std::string libraryPath;     // --library PATH; empty: the library staged beside obr
  std::FILE* out = stdout;
  std::FILE* err = stderr;

  // The tables of the loaded library; the library is loaded on first use. Null (after a message
  // in words on `err`) when the library or its getter cannot be reached.
  const ObrFunctionList* Main();
  const ObrAuxFunctionList* Aux();
  const ObrCfgFunctionList* Cfg();
  const ObrUIFunctionList* Ui();
  // Directory of the obr executable (with its trailing separator), where the staged library,
  // driver and configuration lie.
  std::string OwnDirectory() const;

  // The address of an export of the library (loading it first), or null after a message.
  void* Symbol(const char* name) { return Load(name); }

  // The library path in use: --library, or the library staged beside obr.
  std::string LibraryFile() const;
  // A sibling of the library, named the way the library names its own siblings: the text of the
  // library's file name before "API" and after it up to the first "." frames `middle`
  // ("Zel_Drv_API", "CFG"), and `extension` (".so", ".dll", ".bin") ends it. Empty when the
  // library's file name holds no "API".
  std::string LibrarySibling(const std::string& middle, const std::string& extension) const;
  // The token driver and the configuration file beside the library.
  std::string DriverFile() const;
  std::string ConfigFile() const;

  // Explains a failure of the library's initialisation (missing configuration, missing driver)
  // in words that name the files concerned; empty for other codes.
  std::string ExplainInitFailure(u32 rc) const;

 private:
  void* Load(const char* getter);  // the getter's address, or null after a message
  void* module_ = nullptr;
  bool loadFailed_ = false;
  // The tables, filled once each (owned here, freed by the destructor).
  ObrFunctionList* main_ = nullptr;
  ObrAuxFunctionList* aux_ = nullptr;
  ObrCfgFunctionList* cfg_ = nullptr;
  ObrUIFunctionList* ui_ = nullptr;
};

// "0xC0450009 RC_BAD_PORT" (the name is left out for a code without one).
std::string DescribeResult(u32 rc);
// The constant name of a code (RC_..., SAR_...), or null for a value without one.
const char* CodeName(u32 rc);
// A short sentence for a code ("no device on the port"), or null.
const char* CodeWords(u32 rc);
// Prints "<what>: <code> <name>: <words>" on err and returns kExitFailed. Without words the
// code's own sentence is used. In --json mode the failure is also printed on out as
// {"error": {...}} so that scripts see it.
int ReportFailure(Cli& cli, const std::string& what, u32 rc, const std::string& words = "");
// The same with a name of the caller's choosing, for results whose meaning depends on the
// operation (the small negative values of the aux DES operations).
int ReportFailureAs(Cli& cli, const std::string& what, u32 rc, const char* name,
                    const std::string& words);
// The same for a failure that has no result code (a file that cannot be read, a bad input).
int ReportError(Cli& cli, const std::string& what, const std::string& words);

class Json;
// A failure that a command reports inside its own document instead of as one of its own (a
// digest of several inputs, one of which cannot be read).
struct Failure {
  std::string what;
  std::string words;  // empty with a code: the code's own sentence
  bool hasCode = false;
  u32 rc = 0;
  const char* name = nullptr;  // the code's name; null: none
};
Failure CodeFailure(const std::string& what, u32 rc, const std::string& words = "");
Failure WordsFailure(const std::string& what, const std::string& words);
// Prints the failure's line on err, as ReportFailure and ReportError do, and returns
// kExitFailed; no JSON document.
int SayFailure(Cli& cli, const Failure& f);
// The failure as the object {"what", ["code",] "message"} of the error documents.
void WriteFailure(Json& j, const Failure& f);
// Prints the usage text on err and returns kExitUsage.
int UsageError(Cli& cli, const std::string& message, const char* usage);
// Prints the usage text on out (the answer to --help) and returns kExitOk.
int PrintUsage(Cli& cli, const char* usage);

// Command groups implemented in their own files.
int RunCfgCommand(Cli& cli, const Args& args);    // cmd_cfg.cpp
int RunTokenCommand(Cli& cli, const Args& args);  // cmd_token.cpp

// ---- option parsing shared by the commands ----------------------------------------------------

struct OptionDef {
  const char* name;  // "--count"
  bool takesValue;
};

// The options and positional arguments of one command. "--name value" and "--name=value" are
// both accepted; "--" ends the options; a lone "-" is positional (standard input or output).
// Option values are kept in wiping strings, since keys and PINs come as options; positional
// arguments are names, numbers and paths, never secrets.
struct ParsedArgs {
  bool help = false;
  std::vector<std::pair<std::string, SecretString>> options;
  std::vector<std::string> positional;

  bool Has(const std::string& name) const;
  // The last value given for the option, or `fallback`, as an ordinary string: for options
  // that are not secrets.
  std::string Value(const std::string& name, const std::string& fallback = "") const;
  // The last value given for an option that carries a secret (empty when not given).
  SecretString Secret(const std::string& name) const;

 private:
  const SecretString* Last(const std::string& name) const;  // null when not given
};

// False (with the reason in `error`) for an unknown option or a missing value.
bool ParseArgs(const Args& args, const std::vector<OptionDef>& options, ParsedArgs& parsed,
               std::string& error);

// Strict parsers for user input; false when the text is not entirely a number in range.
bool ParseU32(const std::string& text, u32& value, u32 min = 0, u32 max = 0xFFFFFFFFu);
bool ParsePort(const std::string& text, u32& port);  // 1..32
// Hexadecimal text to bytes; spaces, colons and line ends between byte pairs are allowed. False
// (with `bytes` empty) for an odd number of digits or a character that is not a digit. The
// bytes may be a key, so they go only into a wiping buffer.
bool ParseHex(std::string_view text, SecretBytes& bytes);
std::string ToHex(const u8* data, std::size_t length, bool upper = false);
// The same for bytes that are a secret (decrypted output).
SecretString ToSecretHex(const u8* data, std::size_t length, bool upper = false);

// ---- files and streams -------------------------------------------------------------------------

// Reads a whole file, or standard input for "-" or an empty name. False with words in `error`.
// Input that may be a secret (a key, a text to encrypt or decrypt) is read into SecretBytes.
bool ReadInput(const std::string& path, std::vector<u8>& data, std::string& error);
bool ReadInput(const std::string& path, SecretBytes& data, std::string& error);
// Writes a whole file, or standard output for "-" or an empty name. `ownerOnly` creates the file
// readable by its owner only (private keys). False with words in `error`.
bool WriteOutput(const std::string& path, const void* data, std::size_t size, bool ownerOnly,
                 std::string& error);
template <class ByteVector>
bool WriteOutput(const std::string& path, const ByteVector& data, bool ownerOnly,
                 std::string& error) {
  return WriteOutput(path, data.data(), data.size(), ownerOnly, error);
}

// Local time as "YYYY-MM-DD hh:mm:ss.mmm".
std::string TimeStamp();

// ---- what differs between platforms (posix/console.cpp, win32/console.cpp) ----------------------

// ".so" or ".dll": the ending of the library and its driver.
const char* LibraryExtension();
// Reads one line from the terminal with echo off, after showing the prompt on the terminal.
// False when there is no terminal to ask.
bool ReadSecretLine(const char* prompt, SecretString& line);
bool IsTerminal(std::FILE* stream);
// Switches a standard stream to binary mode (no line-end translation); no-op where there is none.
void SetBinaryMode(std::FILE* stream);
// Opens a file for writing (truncating it), created readable by its owner only when asked.
std::FILE* CreateOutputFile(const std::string& path, bool ownerOnly);
// Whether a file exists (and can be opened for reading).
bool FileExists(const std::string& path);

}  // namespace obr::cli
