// obr trace: where the library's trace goes and at what level, read through the configuration
// table from the configuration file beside the library, and the tail of the trace file.
#include <cstring>
#include <deque>

#include "commands.h"
#include "json.h"
#include "obrion/obr_cfg.h"
#include "platform/platform.h"

namespace obr::cli {
namespace {

// Reads two items from a configuration file, closes it, and only then looks at the trace file they
// point to. The two reads keep separate result codes, so one unreadable item does not hide the
// other, and the report is printed in full before a failure decides the exit status. Tail makes a
// single pass over the trace file and supplies both its size and its last lines.
const char kTraceUsage[] =
    "Usage: obr trace [--lines N] [--config FILE]\n"
    "\n"
    "Shows the trace level and the trace file that the library's configuration file names\n"
    "(by default the one beside the library), and prints the last N lines of that file\n"
    "(default 20; 0 prints none).\n"
    "\n"
    "Levels: 0 off; 1 entry and exit lines; 3 also value lines on the debug output; 5 also\n"
    "values, errors, messages and dumps in the file.\n";

// These item numbers are also spelt out in the error messages at the end of RunTrace, so a change
// has to be made in both places.
constexpr u32 kItemTraceLevel = 8;
constexpr u32 kItemTracePath = 0x8004;
constexpr std::size_t kTracePathBytes = 260;

const char* LevelMeaning(u32 level) {
  // Levels between the documented ones fall to the lower step: 2 reads as 1 and 4 as 3. Anything
  // from 5 up counts as everything.
  if (level == 0) return "off";
  if (level < 3) return "entry and exit lines";
  if (level < 5) return "entry and exit lines; value lines on the debug output";
  return "everything: entry, exit, values, errors, messages and dumps";
}

// The last `count` lines of a text file; false when it cannot be opened.
bool Tail(const std::string& path, u32 count, std::deque<std::string>& lines, u64& size) {
  // Binary mode keeps the byte count exact, which is why the carriage returns are removed by hand
  // below.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  size = 0;
  std::string line;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // The size is the number of bytes read, so the whole file is read even when count is 0.
    size += n;
    for (std::size_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (count > 0) {
          // The deque holds at most count lines: with count 2 and the lines a, b, c, adding c
          // makes three and drops a. Together with the cut at 4096 bytes this bounds the memory
          // whatever the file's size.
          lines.push_back(line);
          if (lines.size() > count) lines.pop_front();
        }
        line.clear();
      } else if (line.size() < 4096) {  // a runaway line is cut, not kept whole
        line += buf[i];
      }
    }
  }
  // A last line without a newline has not been pushed by the loop. An empty rest means that the
  // file ended with a newline and adds no line.
  if (!line.empty() && count > 0) {
    lines.push_back(line);
    if (lines.size() > count) lines.pop_front();
  }
  std::fclose(f);
  return true;
}

}  // namespace

int RunTrace(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--lines", true}, {"--config", true}}, p, error))
    return UsageError(cli, error, kTraceUsage);
  if (p.help) return PrintUsage(cli, kTraceUsage);
  if (!p.positional.empty()) return UsageError(cli, "trace takes no arguments", kTraceUsage);
  u32 lineCount = 20;
  if (p.Has("--lines") && !ParseU32(p.Value("--lines"), lineCount, 0, 100000))
    return UsageError(cli, "--lines needs a number, 0..100000", kTraceUsage);
  const std::string config = p.Value("--config", cli.ConfigFile());
  if (config.empty())
    return ReportError(cli, "obr trace", "the library's file name holds no \"API\", so it has no "
                                         "configuration file name; give --config FILE");
  const ObrCfgFunctionList* cfg = cli.Cfg();
  if (cfg == nullptr) return kExitFailed;

  // The buffer has one unit more than the path has bytes. After the conversion it is cut to the
  // units produced, and c_str supplies the terminator that the open call reads up to.
  std::u16string wide(config.size() + 1, u'\0');
  const std::size_t units = platform::AnsiToUtf16(config.data(), config.size(), wide.data(),
                                                  wide.size());
  if (units == platform::npos) return ReportError(cli, "obr trace", "the path cannot be converted");
  wide.resize(units);
  OBR_CFG_HANDLE h = 0;
  u32 rc = cfg->ObrCfgOpen(reinterpret_cast<const OBR_WCHAR*>(wide.c_str()), OBR_CFG_MODE_READ, &h);
  if (rc != 0) {
    if (rc == RC_FILE_OPEN_FAILED)
      return ReportFailure(cli, "ObrCfgOpen", rc,
                           "cannot open the configuration file " + config +
                               " (nor one of that name in the system directory)");
    return ReportFailure(cli, "ObrCfgOpen", rc, "cannot read the configuration file " + config);
  }
  // Numbers are little-endian and may be stored shorter than four bytes.
  u8 levelBytes[4] = {};
  // The length goes in as the capacity and comes back as the stored size, which the loop below
  // relies on.
  u32 levelLen = sizeof levelBytes;
  const u32 levelRc = cfg->ObrCfgGetItem(h, kItemTraceLevel, levelBytes, &levelLen);
  // The extra zero byte keeps the text terminated even when an item fills all 260 bytes.
  char path[kTracePathBytes + 1] = {};
  u32 pathLen = kTracePathBytes;
  const u32 pathRc = cfg->ObrCfgGetItem(h, kItemTracePath, reinterpret_cast<u8*>(path), &pathLen);
  // Both items are in local buffers now, so the handle is closed before any result is judged and
  // no later return can leak it.
  cfg->ObrCfgClose(h);
  u32 level = 0;
  if (levelRc == 0) {
    // The first byte is the lowest: the bytes 2C 01 give 0x2C + (0x01 << 8) = 300, and a single
    // byte 05 gives 5. The test against 4 keeps a larger reported length from reading past the
    // array.
    for (u32 i = 0; i < levelLen && i < 4; ++i) level |= static_cast<u32>(levelBytes[i]) << (8 * i);
  }
  std::string tracePath;
  // The stored length may include a terminator or padding, so the text ends at the first zero
  // byte. An item of zero bytes only yields an empty path, shown as "none set".
  if (pathRc == 0 && pathLen <= kTracePathBytes) tracePath.assign(path, strnlen(path, pathLen));

  std::deque<std::string> lines;
  u64 size = 0;
  // True means that the file could be opened, not merely that a path is set. With an empty path
  // Tail is not called, and size and lines keep their initial values.
  const bool exists = !tracePath.empty() && Tail(tracePath, lineCount, lines, size);

  if (cli.json) {
    Json j;
    j.BeginObject().Field("config", config);
    if (levelRc == 0) {
      j.Field("level", level).Field("level_meaning", LevelMeaning(level));
    } else {
      // A null level with its error code beside it lets a JSON reader tell an unreadable item from
      // level 0.
      j.Key("level").Null().Code("level_error", levelRc);
    }
    if (pathRc == 0) {
      j.Field("path", tracePath);
    } else {
      j.Key("path").Null().Code("path_error", pathRc);
    }
    j.Field("exists", exists);
    if (exists) j.Field("size", size);
    j.Key("tail").BeginArray();
    for (const std::string& l : lines) j.String(l);
    j.EndArray().EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "configuration  %s\n", config.c_str());
    if (levelRc == 0) {
      std::fprintf(cli.out, "trace level    %u (%s)\n", level, LevelMeaning(level));
    } else {
      std::fprintf(cli.out, "trace level    not readable: %s (the library will not start)\n",
                   DescribeResult(levelRc).c_str());
    }
    if (pathRc == 0 && tracePath.empty()) {
      std::fprintf(cli.out, "trace file     none set\n");
    } else if (pathRc == 0) {
      std::fprintf(cli.out, "trace file     %s%s\n", tracePath.c_str(),
                   exists ? "" : " (not written yet)");
    } else {
      std::fprintf(cli.out, "trace file     not readable: %s (the library will not start)\n",
                   DescribeResult(pathRc).c_str());
    }
    std::fprintf(cli.out, "debug output   entry, exit and value lines also go to the system's "
                          "debug channel\n");
    if (exists && lineCount > 0) {
      std::fprintf(cli.out, "last %zu line(s) of %llu bytes:\n", lines.size(),
                   static_cast<unsigned long long>(size));
      for (const std::string& l : lines) std::fprintf(cli.out, "  %s\n", l.c_str());
    }
  }
  // The output above already shows the failing item; the words go to the error stream once.
  if (levelRc != 0 || pathRc != 0) {
    // If both reads failed, the level's code is the one named. The line is written directly
    // because ReportFailure would add a second JSON object to the output.
    const u32 rc2 = levelRc != 0 ? levelRc : pathRc;
    std::fprintf(cli.err, "ObrCfgGetItem: %s: %s\n", DescribeResult(rc2).c_str(),
                 levelRc != 0 ? "the trace level (item 8) cannot be read"
                              : "the trace file (item 0x8004) cannot be read");
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace obr::cli
