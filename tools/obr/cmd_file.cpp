// obr file: the files of an application: list, create, read, write and delete them. A file
// whose rights ask for a login gets one in the same run: with --pin-file obr logs in first;
// without it obr asks for the PIN when the token answers that a login is needed.
#include <cstring>
#include <functional>

#include "app_session.h"
#include "commands.h"
#include "devices.h"
#include "json.h"
#include "obrion/obr_driver.h"
#include "progress.h"

namespace obr::cli {
namespace {

const char kFileUsage[] =
    "Usage: obr file list PORT APP\n"
    "       obr file create PORT APP FILE --size BYTES [--read RIGHT] [--write RIGHT]\n"
    "       obr file read PORT APP FILE [-o OUTPUT]\n"
    "       obr file write PORT APP FILE [INPUT] [--offset N]\n"
    "       obr file delete PORT APP FILE\n"
    "\n"
    "The files of the application APP on the device on PORT (1..32). A file has a fixed size,\n"
    "given when it is created, and a name of 1..32 bytes. read prints the whole file on\n"
    "standard output, or writes it to -o OUTPUT; write writes INPUT (default: standard input)\n"
    "at --offset N (default 0) and must fit inside the file. Transfers above 64 KiB show their\n"
    "progress on standard error when it is a terminal.\n"
    "\n"
    "Options:\n"
    "  --size BYTES          the size of a new file\n"
    "  --read RIGHT, --write RIGHT\n"
    "                        who may read and write a new file: anyone, user, admin or nobody\n"
    "                        (default: anyone reads, the user writes)\n"
    "  --pin-file FILE       log in first with the PIN on the first line of FILE (\"-\":\n"
    "                        standard input); without it obr asks (echo off) when the file's\n"
    "                        rights or the application's need a login\n"
    "  --admin               log in with the administrator PIN instead of the user PIN\n";

// One table serves all five subcommands, and each function looks only at the options it uses. -o
// and --out are two spellings of the same output option.
const std::vector<OptionDef> kOptions = {
    {"--size", true},     {"--read", true},  {"--write", true}, {"--offset", true},
    {"-o", true},         {"--out", true},   {"--pin-file", true}, {"--admin", false},
};

// The most that one read or write call carries. A file of 40000 bytes moves as 16384, 16384 and
// 7232 bytes.
constexpr u32 kChunk = 16 * 1024;

// Matches the exact lower-case words. On false, right keeps the value it had.
bool ParseRight(const std::string& text, u32& right) {
  if (text == "anyone") right = OBR_RIGHT_ANYONE;
  else if (text == "user") right = OBR_RIGHT_USER;
  else if (text == "admin") right = OBR_RIGHT_ADMIN;
  else if (text == "nobody") right = OBR_RIGHT_NOBODY;
  else return false;
  return true;
}

// The reverse of ParseRight. The switch compares the whole value, so one that is none of the four
// constants gives "?".
const char* RightName(u32 right) {
  switch (right) {
    case OBR_RIGHT_ANYONE: return "anyone";
    case OBR_RIGHT_USER: return "user";
    case OBR_RIGHT_ADMIN: return "admin";
    case OBR_RIGHT_NOBODY: return "nobody";
    default: return "?";
  }
}

// A file command's application, its login and the way it reaches the token.
struct FileCommand {
  // cli and p are references to RunFile's objects, so a FileCommand must not outlive that call.
  // RunFile fills the members by position, so their order here is part of its initializer.
  Cli& cli;
  const ParsedArgs& p;
  std::string command;
  AppSession s;
  // Chosen once from --admin; it selects both the PIN that Login asks for and the flag that
  // LoggedIn looks at.
  u32 pinType = OBR_PIN_USER;

  bool LoggedIn() const { return pinType == OBR_PIN_ADMIN ? s.adminIn : s.userIn; }
  // Logs in now when a PIN file was given.
  int Prepare() {
    // Without --pin-file nothing happens here, and the login is left to Call, which makes it only
    // if the token wants one.
    if (p.Has("--pin-file")) return Login(cli, command, p.Value("--pin-file"), pinType, s);
    return kExitOk;
  }
  // Runs `op`; when the token wants a login that this run has not made, logs in and runs it
  // once more. The status is in `rc`; the returned value is a failure status of the login.
  int Call(const std::function<u32()>& op, u32& rc) {
    // op may run twice, so it must be repeatable with the same effect. Callers have two results to
    // check: a nonzero return is a failed login, while kExitOk says only that rc holds the status
    // of the last run of op, which may itself be a failure.
    rc = op();
    // With this run's login already made, a second one would change nothing, so the refusal stays
    // in rc for FileFailure to explain.
    if (!NeedsLogin(rc) || LoggedIn()) return kExitOk;
    if (int st = Login(cli, command, p.Value("--pin-file"), pinType, s)) return st;
    rc = op();
    return kExitOk;
  }
  int FileFailure(const std::string& what, u32 rc, const std::string& file) {
    // Each of the first two cases has two codes, one RC_ and one SAR_, and both get the same
    // words. Codes that fit no case here are reported as port failures.
    if (rc == RC_FILE_NOT_FOUND || rc == SAR_FILE_NOT_EXIST)
      return ReportFailure(cli, what, rc, "there is no file \"" + file + "\" in " + s.name);
    if (rc == RC_FILE_EXISTS || rc == SAR_FILE_ALREADY_EXIST)
      return ReportFailure(cli, what, rc, "a file \"" + file + "\" already exists in " + s.name);
    if (NeedsLogin(rc))
      return ReportFailure(cli, what, rc,
                           std::string("the file's rights are not held by the ") + PinName(pinType) +
                               (pinType == OBR_PIN_USER ? " (--admin logs in as administrator)" : ""));
    return ReportPortFailure(cli, what, rc, s.port);
  }
  // Opens a file and reads its attributes.
  int Open(const std::string& file, OBR_HANDLE& h, FileAttrRecord& attr) {
    u32 rc = s.main->ObrOpenFile(s.app, file.c_str(), &h);
    if (rc != 0) return FileFailure("ObrOpenFile", rc, file);
    // Cleared first, so that a field the library leaves alone reads as 0 and not as leftover stack
    // bytes.
    std::memset(&attr, 0, sizeof attr);
    rc = s.main->ObrGetFileAttr(h, &attr);
    if (rc != 0) return FileFailure("ObrGetFileAttr", rc, file);
    return kExitOk;
  }
};

// The names come as one buffer of NUL-terminated strings, closed by an empty one. Each file is
// then opened for its size and rights, and the first that fails ends the listing: text lines
// already printed stay, while the JSON, printed at the end, does not appear.
int List(FileCommand& c) {
  Cli& cli = c.cli;
  u32 length = 0;
  // A null buffer asks only for the length needed.
  u32 rc = c.s.main->ObrEnumFiles(c.s.app, nullptr, &length);
  if (rc != 0) return ReportFailure(cli, "ObrEnumFiles", rc);
  // The extra zero byte keeps the vector from being empty, so list[0] can be read even for a
  // length of 0, and it ends the list if the library does not.
  std::vector<char> list(length + 1, '\0');
  length = static_cast<u32>(list.size());
  rc = c.s.main->ObrEnumFiles(c.s.app, list.data(), &length);
  if (rc != 0) return ReportFailure(cli, "ObrEnumFiles", rc);
  Json j;
  j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Key("files").BeginArray();
  if (!cli.json && list[0] == '\0') std::fprintf(cli.out, "%s: no files\n", c.s.name.c_str());
  // For "a\0bc\0\0" the walk takes "a" at 0, moves to 2, takes "bc", moves to 5 and stops at the
  // empty string there. strnlen is bounded by what remains, so an unterminated name cannot run
  // past the buffer.
  for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
    const std::size_t n = strnlen(list.data() + at, list.size() - at);
    const std::string name(list.data() + at, n);
    at += n + 1;
    OBR_HANDLE h = 0;
    FileAttrRecord attr;
    if (int st = c.Open(name, h, attr)) return st;
    // The JSON is built in both modes and printed only with cli.json.
    j.BeginObject().Field("name", name).Field("size", attr.m_u4FileSize)
        .Field("read", RightName(attr.m_u4ReadRight)).Field("write", RightName(attr.m_u4WriteRight))
        .EndObject();
    if (!cli.json)
      std::fprintf(cli.out, "%-32s %9u bytes  read %-6s write %s\n", name.c_str(), attr.m_u4FileSize,
                   RightName(attr.m_u4ReadRight), RightName(attr.m_u4WriteRight));
  }
  j.EndArray().EndObject();
  if (cli.json) j.Print(cli.out);
  return kExitOk;
}

int Create(FileCommand& c, const std::string& file) {
  Cli& cli = c.cli;
  const ParsedArgs& p = c.p;
  u32 size = 0, readRight = OBR_RIGHT_ANYONE, writeRight = OBR_RIGHT_USER;
  // The last argument of ParseU32 is the smallest value accepted, so a size of 0 is refused here.
  if (!p.Has("--size") || !ParseU32(p.Value("--size"), size, 1))
    return UsageError(cli, "create needs --size BYTES, 1 or more", kFileUsage);
  if (p.Has("--read") && !ParseRight(p.Value("--read"), readRight))
    return UsageError(cli, "--read is anyone, user, admin or nobody", kFileUsage);
  if (p.Has("--write") && !ParseRight(p.Value("--write"), writeRight))
    return UsageError(cli, "--write is anyone, user, admin or nobody", kFileUsage);
  // All options are checked by now, so a mistyped right does not cost the user a login.
  if (int st = c.Prepare()) return st;
  u32 rc = 0;
  if (int st = c.Call([&] {
        return c.s.main->ObrCreateFile(c.s.app, file.c_str(), size, readRight, writeRight, 0);
      }, rc))
    return st;
  // Handled here because FileFailure does not know the size asked for.
  if (rc == SAR_NO_ROOM)
    return ReportFailure(cli, "ObrCreateFile", rc, "the token has no room for " + std::to_string(size) + " bytes");
  if (rc != 0) return c.FileFailure("ObrCreateFile", rc, file);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("file", file)
        .Field("size", size).Field("read", RightName(readRight)).Field("write", RightName(writeRight))
        .EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: file \"%s\" created, %u bytes, read %s, write %s\n", c.s.name.c_str(),
                 file.c_str(), size, RightName(readRight), RightName(writeRight));
  }
  return kExitOk;
}

int Read(FileCommand& c, const std::string& file) {
  Cli& cli = c.cli;
  // -o wins when both spellings are given. An empty name stands for standard output.
  const std::string out = c.p.Has("-o") ? c.p.Value("-o") : c.p.Value("--out");
  if (int st = c.Prepare()) return st;
  OBR_HANDLE h = 0;
  FileAttrRecord attr;
  if (int st = c.Open(file, h, attr)) return st;
  // The size in the attributes sets both the buffer and the loop. The whole file is read before
  // any of it is written out, so a failure halfway leaves no partial output.
  const u32 size = attr.m_u4FileSize;
  // The content may be a secret of the user's, so it stays in a wiping buffer.
  SecretBytes data(size, 0);
  {
    // The inner block ends the progress bar's life before the content is written.
    Progress bar(cli, "reading " + file, size);
    for (u32 at = 0; at < size;) {
      // Compares what is left, not at + kChunk, which could wrap for sizes near the top of u32.
      const u32 n = size - at < kChunk ? size - at : kChunk;
      u32 rc = 0;
      // at and n do not change between the two runs of the lambda, so a login asked for in
      // mid-transfer repeats the same piece at the same position.
      if (int st = c.Call([&] { return c.s.main->ObrReadFile(h, data.data() + at, at, n); }, rc)) return st;
      if (rc != 0) return c.FileFailure("ObrReadFile", rc, file);
      at += n;
      bar.Update(at);
    }
  }
  std::string error;
  // With no output file the content goes into the JSON object as hex, so that raw bytes do not mix
  // with it on standard output.
  if (cli.json && out.empty()) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("file", file).Field("size", size)
        .Field("hex", ToSecretHex(data.data(), data.size())).EndObject().Print(cli.out);
    return kExitOk;
  }
  if (!WriteOutput(out, data, false, error)) return ReportError(cli, c.command, error);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("file", file).Field("size", size)
        .Field("output", out).EndObject().Print(cli.out);
  }
  return kExitOk;
}

int Write(FileCommand& c, const std::string& file, const std::string& input) {
  Cli& cli = c.cli;
  u32 offset = 0;
  if (c.p.Has("--offset") && !ParseU32(c.p.Value("--offset"), offset))
    return UsageError(cli, "--offset needs a number of bytes", kFileUsage);
  SecretBytes data;
  std::string error;
  // The input is read in full before the login and before the token is written to, so an
  // unreadable or empty input changes nothing on the token.
  if (!ReadInput(input, data, error)) return ReportError(cli, c.command, error);
  if (data.empty()) return ReportError(cli, c.command, "the input is empty: nothing to write");
  if (int st = c.Prepare()) return st;
  OBR_HANDLE h = 0;
  FileAttrRecord attr;
  if (int st = c.Open(file, h, attr)) return st;
  const u32 size = attr.m_u4FileSize;
  // The first test guards the subtraction in the second, which would wrap for an offset beyond the
  // end. With a file of 100 bytes and offset 90, 10 bytes fit and 11 are refused; at offset 100
  // nothing fits.
  if (offset > size || data.size() > size - offset)
    return ReportError(cli, c.command,
                       "the input is " + std::to_string(data.size()) + " bytes; the file \"" + file +
                           "\" holds " + std::to_string(size) + " bytes, " +
                           std::to_string(offset <= size ? size - offset : 0) + " from offset " +
                           std::to_string(offset));
  // The cast loses nothing, as the check above holds the length to at most size, itself a u32. For
  // the same reason offset + done cannot overflow below.
  const u32 total = static_cast<u32>(data.size());
  {
    Progress bar(cli, "writing " + file, total);
    // Pieces go out one by one and nothing here undoes them: if the third call fails, the first
    // two have already been accepted by the token.
    for (u32 done = 0; done < total;) {
      const u32 n = total - done < kChunk ? total - done : kChunk;
      u32 rc = 0;
      if (int st = c.Call([&] { return c.s.main->ObrWriteFile(h, data.data() + done, offset + done, n); }, rc))
        return st;
      if (rc != 0) return c.FileFailure("ObrWriteFile", rc, file);
      done += n;
      bar.Update(done);
    }
  }
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("file", file)
        .Field("offset", offset).Field("written", total).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: %u bytes written to \"%s\" at offset %u\n", c.s.name.c_str(), total,
                 file.c_str(), offset);
  }
  return kExitOk;
}

int Delete(FileCommand& c, const std::string& file) {
  Cli& cli = c.cli;
  if (int st = c.Prepare()) return st;
  u32 rc = 0;
  // Works by name, so the file is not opened first, and its attributes are not needed.
  if (int st = c.Call([&] { return c.s.main->ObrDeleteFile(c.s.app, file.c_str()); }, rc)) return st;
  if (rc != 0) return c.FileFailure("ObrDeleteFile", rc, file);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("file", file)
        .Field("deleted", true).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: file \"%s\" deleted\n", c.s.name.c_str(), file.c_str());
  }
  return kExitOk;
}

}  // namespace

// Everything that can be judged from the arguments alone is checked before OpenApp, which makes
// the session the subcommands share. Each subcommand then checks its own options, calls Prepare
// where a login may be wanted, and returns the exit code.
int RunFile(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kOptions, p, error)) return UsageError(cli, error, kFileUsage);
  if (p.help) return PrintUsage(cli, kFileUsage);
  if (p.positional.empty())
    return UsageError(cli, "say list, create, read, write or delete", kFileUsage);
  const std::string sub = p.positional[0];
  // The counts include the subcommand word itself: "write 1 APP FILE" is 4, and 5 with INPUT.
  std::size_t min = 0, max = 0;
  if (sub == "list") min = max = 3;
  else if (sub == "create" || sub == "read" || sub == "delete") min = max = 4;
  else if (sub == "write") min = 4, max = 5;
  else return UsageError(cli, "unknown file command " + sub, kFileUsage);
  if (p.positional.size() < min || p.positional.size() > max)
    return UsageError(cli, min == 3 ? "say PORT and APP" : "say PORT, APP and FILE", kFileUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[1], port)) return UsageError(cli, "PORT is 1..32", kFileUsage);
  // min is 4 for each subcommand but list, so positional[3] is read only where the count check has
  // shown that it exists. The limit counts bytes, not characters.
  if (min == 4 && (p.positional[3].empty() || p.positional[3].size() > 32))
    return UsageError(cli, "a file name is 1..32 bytes", kFileUsage);
  // A missing INPUT means standard input just as "-" does, hence the test for fewer than 5 words.
  if (sub == "write" && p.Value("--pin-file") == "-" &&
      (p.positional.size() < 5 || p.positional[4] == "-"))
    return UsageError(cli, "the PIN and the data cannot both come from standard input", kFileUsage);

  FileCommand c{cli, p, "obr file " + sub, {}, p.Has("--admin") ? OBR_PIN_ADMIN : OBR_PIN_USER};
  if (int st = OpenApp(cli, port, p.positional[2], c.s)) return st;
  if (sub == "list") return List(c);
  const std::string& file = p.positional[3];
  if (sub == "create") return Create(c, file);
  if (sub == "read") return Read(c, file);
  if (sub == "write") return Write(c, file, p.positional.size() == 5 ? p.positional[4] : "-");
  return Delete(c, file);
}

}  // namespace obr::cli
