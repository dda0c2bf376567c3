// obr cfg: the configuration tool for the people who deploy the library. Files are read and
// written only through the library's configuration table, so the tool always uses the key the
// loaded library was built with. A write holds the lock FILE.lock from before the read to after
// the rename, goes to a temporary file beside the target that it created itself (exclusively,
// under a random name), is read back, and only then renamed over the target with the target's
// mode and owner: a failed write never leaves half a file, and concurrent writes lose nothing.
#include <map>

#include "cfg_text.h"
#include "cli.h"
#include "config/cfg_items.h"
#include "config/cfg_records.h"
#include "file_replace.h"
#include "json.h"
#include "obrion/obr_cfg.h"
#include "platform/platform.h"

namespace obr::cli {
namespace {

using cfgtext::Config;
using cfgtext::Item;

const char kCfgUsage[] =
    "Usage: obr cfg show FILE\n"
    "       obr cfg get FILE ITEM\n"
    "       obr cfg set FILE ITEM [TYPE] VALUE [--force]\n"
    "       obr cfg new FILE SOURCE [--force]\n"
    "       obr cfg items\n"
    "\n"
    "Reads and writes the library's enciphered configuration file (TovikCFG.bin beside the\n"
    "library) through the library's own configuration table.\n"
    "\n"
    "  show   every item of the file, with its name and value, and the default of every item\n"
    "         the file leaves out; the output is itself a source for `obr cfg new`\n"
    "  get    one item's value, as TYPE VALUE\n"
    "  set    replace or add one item; VALUE is taken as typed (text needs no quotes)\n"
    "  new    write FILE from a readable SOURCE (\"-\": standard input), one item a line:\n"
    "           trace-level   u32   0\n"
    "           trace-path    text  \"C:\\\\obrion\\\\trace.log\"\n"
    "           0x1234        hex   01 02 03\n"
    "           plain monitor-window-class text \"VARNOKMONITORWNDCLASS\"\n"
    "  items  the items the library reads, with their defaults\n"
    "\n"
    "ITEM is a name from `obr cfg items` or a number (8, 0x8004). TYPE is u8, u16, u32 (numbers,\n"
    "stored little-endian), hex (raw bytes) or text (UTF-16, for items 0x8000 and above).\n"
    "new and set refuse a file the library would not start with (a missing or too long item);\n"
    "--force writes it anyway. Writes replace FILE only once the whole file is written, under a lock on\n"
    "FILE.lock, keeping FILE's mode and owner.\n";

constexpr u32 kReadMode = OBR_CFG_MODE_READ;

// The buffer starts one unit longer than the path has bytes, so even an empty path hands over a
// buffer with room; it is then cut to the units really written. On false the content of `wide` has
// no meaning and the callers drop it.
bool ToWide(const std::string& path, std::u16string& wide) {
  wide.assign(path.size() + 1, u'\0');
  const std::size_t units = platform::AnsiToUtf16(path.data(), path.size(), wide.data(),
                                                  wide.size());
  if (units == platform::npos) return false;
  wide.resize(units);
  return true;
}

// The pointer belongs to `wide`, so the string must outlive the call it is passed to and must not
// change meanwhile. A temporary may be passed only within the same full expression.
const OBR_WCHAR* WideArg(const std::u16string& wide) {
  return reinterpret_cast<const OBR_WCHAR*>(wide.c_str());
}

// Closes a handle of the configuration table on every way out.
class CfgHandle {
 public:
  // A handle of 0 means that nothing is open, so an object whose open failed without storing a
  // handle closes nothing.
  explicit CfgHandle(const ObrCfgFunctionList* table) : table_(table) {}
  ~CfgHandle() { Close(); }
  // A copy would hold the same handle, and the second destructor would close it again.
  CfgHandle(const CfgHandle&) = delete;
  CfgHandle& operator=(const CfgHandle&) = delete;
  // The address ObrCfgOpen stores the new handle in. A handle already held would be overwritten
  // without being closed, so each object serves one open.
  OBR_CFG_HANDLE* Out() { return &h_; }
  OBR_CFG_HANDLE Get() const { return h_; }
  void Close() {
    if (h_ != 0) table_->ObrCfgClose(h_);
    // Resetting the handle makes a second Close, such as the one in the destructor, do nothing.
    h_ = 0;
  }

 private:
  const ObrCfgFunctionList* table_;
  OBR_CFG_HANDLE h_ = 0;
};

// Gives only the words for a failed open; the callers pass the code itself to ReportFailure beside
// them. Damage and a wrong key share RC_BAD_DATA, so one sentence has to name both.
std::string OpenWords(u32 rc, const std::string& path) {
  switch (rc) {
    case RC_FILE_OPEN_FAILED: return "cannot open " + path;
    case RC_BAD_DATA:
      return path + " is damaged, or was written with another configuration key than the "
                    "library's";
    default: return "cannot read " + path;
  }
}

// One item of the block or the plain item, through the table. `which` as in ObrCfgGetData.
u32 GetData(const ObrCfgFunctionList* t, OBR_CFG_HANDLE h, u32 which, std::vector<u8>& out) {
  u32 length = 0;
  // The first call passes no buffer and only learns the length; the second passes a buffer of that
  // length and fills it. A failure of either call is returned unchanged to the caller.
  if (u32 rc = t->ObrCfgGetData(h, nullptr, &length, which)) return rc;
  out.assign(length, 0);
  if (u32 rc = t->ObrCfgGetData(h, out.data(), &length, which)) return rc;
  // The second call sets `length` again, and that last answer decides the size. An empty item
  // gives RC_OK with an empty vector.
  out.resize(length);
  return RC_OK;
}

// The plain item's ID is not part of the table's answers; it lies in the clear behind the
// enciphered block, whose length the file header gives. Read as the library reads it: bytes the
// file does not hold are zero.
bool PlainItemId(const std::string& path, u16& id) {
  std::vector<u8> bytes;
  std::string error;
  if (!ReadInput(path, bytes, error) || bytes.size() < kCfgHeaderBytes) return false;
  const u64 at = u64{kCfgHeaderBytes} + LoadCfgHeader(bytes.data()).cipherLen;
  if (at >= bytes.size()) return false;
  id = LoadCfgPlainHead(bytes.data() + at, bytes.size() - at).id;
  return true;
}

// Reads FILE into `config`; 0, or the exit status after the failure was reported.
int ReadConfig(Cli& cli, const ObrCfgFunctionList* t, const std::string& what,
               const std::string& path, Config& config) {
  std::u16string wide;
  if (!ToWide(path, wide)) return ReportError(cli, what, "the path cannot be converted: " + path);
  // The library would fall back to the system directory; the tool reads only what it is told.
  if (!FileExists(path)) return ReportFailure(cli, what, RC_FILE_OPEN_FAILED, "no such file: " + path);
  // Declared before the open, so that each return below closes the handle.
  CfgHandle h(t);
  if (u32 rc = t->ObrCfgOpen(WideArg(wide), kReadMode, h.Out())) {
    return ReportFailure(cli, what, rc, OpenWords(rc, path));
  }
  std::vector<u8> block;
  u32 rc = GetData(t, h.Get(), OBR_CFG_BLOCK, block);
  // The open itself succeeded, so this code from the first read is taken as a file without a block
  // and gets its own words.
  if (rc == RC_INVALID_HANDLE) {
    return ReportFailure(cli, what, rc, path + " holds no item block (it is empty or too short)");
  }
  if (rc != RC_OK) return ReportFailure(cli, what, rc, "cannot read the item block of " + path);
  // Clears whatever the caller's object held, so no old item mixes with those of the file. The
  // failures above leave `config` as it was.
  config = Config{};
  if (!cfgtext::DecodeBlock(block.data(), block.size(), config.items)) {
    return ReportFailure(cli, what, RC_BAD_DATA, "the item block of " + path + " is damaged");
  }
  std::vector<u8> plain;
  if ((rc = GetData(t, h.Get(), OBR_CFG_PLAIN, plain))) {
    return ReportFailure(cli, what, rc, "cannot read the plain item of " + path);
  }
  u16 plainId = 0;
  // An ID of 0 together with an empty value counts as no plain item. Either one alone is enough to
  // keep it: ID 0 with some bytes, or ID 0x1234 with none.
  if (PlainItemId(path, plainId) && (plainId != 0 || !plain.empty())) {
    config.hasPlain = true;
    config.plain.id = plainId;
    config.plain.value = std::move(plain);
  }
  return kExitOk;
}

// False (after the report) when the library would refuse the file and --force is not given.
bool Vet(Cli& cli, const std::string& what, const Config& config, bool force) {
  const cfgtext::Findings f = cfgtext::Check(config);
  for (const std::string& w : f.warnings) std::fprintf(cli.err, "%s: warning: %s\n", what.c_str(), w.c_str());
  // With --force the errors are still printed, only marked as warnings, and the write goes ahead.
  // Warnings by themselves do not stop a write.
  for (const std::string& e : f.errors) {
    std::fprintf(cli.err, "%s: %s%s\n", what.c_str(), force ? "warning: " : "", e.c_str());
  }
  if (!f.errors.empty() && !force) {
    ReportError(cli, what, "nothing written (--force writes it anyway)");
    return false;
  }
  return true;
}

int WriteConfig(Cli& cli, const ObrCfgFunctionList* t, const std::string& what,
                const std::string& path, const Config& config) {
  std::vector<u8> block;
  if (!cfgtext::EncodeBlock(config.items, block)) {
    return ReportError(cli, what, "an item is longer than 65535 bytes, the most a record holds");
  }
  std::vector<u8> plain;
  if (config.hasPlain) {
    const std::size_t n = config.plain.value.size();
    if (n > 0xFFFF) return ReportError(cli, what, "the plain item is longer than 65535 bytes");
    plain.assign(kCfgRecordHead, 0);
    StoreCfgPlainHead(plain.data(), {config.plain.id, static_cast<u16>(n)});
    plain.insert(plain.end(), config.plain.value.begin(), config.plain.value.end());
  }

  ReplacementFile temp;
  std::string error;
  if (!temp.Create(path, error)) return ReportError(cli, what, error + "; " + path + " is unchanged");
  std::u16string wideTemp;
  if (!ToWide(temp.OpenPath(), wideTemp)) {
    return ReportError(cli, what, "the path cannot be converted: " + temp.Name());
  }
  // The temporary file is removed by `temp` on every way out but the last.
  auto fail = [&](u32 rc, const std::string& words) {
    return ReportFailure(cli, what, rc, words + "; " + path + " is unchanged");
  };

  {
    CfgHandle h(t);
    if (u32 rc = t->ObrCfgOpen(WideArg(wideTemp), OBR_CFG_MODE_WRITE, h.Out())) {
      return fail(rc, "cannot write the temporary file " + temp.Name());
    }
    const u8 none = 0;  // the table refuses null data even for an empty block
    if (u32 rc = t->ObrCfgSetData(h.Get(), block.empty() ? &none : block.data(),
                                  static_cast<u32>(block.size()), OBR_CFG_BLOCK)) {
      return fail(rc, "cannot write the item block to " + temp.Name());
    }
    if (config.hasPlain) {
      if (u32 rc = t->ObrCfgSetData(h.Get(), plain.data(), static_cast<u32>(plain.size()),
                                    OBR_CFG_PLAIN)) {
        return fail(rc, "cannot write the plain item to " + temp.Name());
      }
    }
  }
  // Read it back the way the library will.
  {
    CfgHandle h(t);
    std::vector<u8> back, backPlain;
    u32 rc = t->ObrCfgOpen(WideArg(wideTemp), kReadMode, h.Out());
    if (!rc) rc = GetData(t, h.Get(), OBR_CFG_BLOCK, back);
    if (!rc) rc = GetData(t, h.Get(), OBR_CFG_PLAIN, backPlain);
    if (rc) return fail(rc, "the written file " + temp.Name() + " does not read back");
    if (back != block || backPlain != config.plain.value) {
      return fail(RC_BAD_DATA, "the written file " + temp.Name() + " reads back differently");
    }
  }
  if (!temp.Commit(error)) return ReportError(cli, what, error + "; " + path + " is unchanged");
  return kExitOk;
}

// Searches the block before the plain item and takes the first match, the same precedence Show
// prints. The pointer leads into `config` and becomes invalid when config.items grows. `*inPlain`
// is not written when nothing is found, so callers set it beforehand.
Item* FindItem(Config& config, u16 id, bool* inPlain) {
  for (Item& item : config.items) {
    if (item.id == id) {
      *inPlain = false;
      return &item;
    }
  }
  if (config.hasPlain && config.plain.id == id) {
    *inPlain = true;
    return &config.plain;
  }
  return nullptr;
}

// Four digits, so 8 becomes 0x0008. With the prefix and the closing zero that takes seven of the
// eight bytes, the most a u16 can need.
std::string Hex4(u16 id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

// The value part after the type ("u32 5" -> "5").
std::string ValueOnly(const std::string& formatted) {
  // Only the first space separates, so spaces inside a text value survive: text "a b" gives "a b"
  // with its quotes. Without a space the value is empty.
  const std::size_t space = formatted.find(' ');
  return space == std::string::npos ? "" : formatted.substr(space + 1);
}

// The other half of the split in ValueOnly. Without a space the whole string is the type.
std::string TypeOnly(const std::string& formatted) {
  return formatted.substr(0, formatted.find(' '));
}

// Only ever lengthens: a text beyond the width stays whole and pushes the rest of its line to the
// right.
std::string Pad(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

int Show(Cli& cli, const ObrCfgFunctionList* t, const std::string& path) {
  Config config;
  if (int status = ReadConfig(cli, t, "obr cfg show", path, config)) return status;
  // Where each record of the file stands for the library.
  enum class Source { File, Plain, Duplicate, Shadowed };
  struct Row {
    const Item* item;
    Source source;
  };
  std::map<u16, bool> present;
  std::vector<Row> rows;
  for (const Item& item : config.items) {
    rows.push_back({&item, present.count(item.id) ? Source::Duplicate : Source::File});
    present[item.id] = true;
  }
  if (config.hasPlain) {
    rows.push_back({&config.plain, present.count(config.plain.id) ? Source::Shadowed : Source::Plain});
    present[config.plain.id] = true;
  }
  auto sourceName = [](Source s) {
    switch (s) {
      case Source::File: return "file";
      case Source::Plain: return "plain";
      case Source::Duplicate: return "duplicate";
      case Source::Shadowed: return "shadowed";
    }
    return "file";
  };
  const cfgtext::Findings findings = cfgtext::Check(config);

  if (cli.json) {
    Json j;
    j.BeginObject().Field("file", path).Key("items").BeginArray();
    for (const Row& r : rows) {
      const std::string v = cfgtext::FormatValue(r.item->id, r.item->value);
      j.BeginObject().Field("id", Hex4(r.item->id)).Field("name", cfgtext::ItemName(r.item->id))
          .Field("type", TypeOnly(v)).Field("value", ValueOnly(v))
          .Field("source", sourceName(r.source))
          .EndObject();
    }
    for (const CfgItem& e : cfgtext::Catalogue()) {
      if (present.count(e.id)) continue;
      j.BeginObject().Field("id", Hex4(e.id)).Field("name", e.name);
      if (const std::string v = cfgtext::DefaultValue(e); !v.empty()) {
        j.Field("type", TypeOnly(v)).Field("value", ValueOnly(v)).Field("source", "default");
      } else {
        j.Key("type").Null().Key("value").Null().Field("source", "missing");
      }
      j.EndObject();
    }
    j.EndArray().Key("errors").BeginArray();
    for (const std::string& e : findings.errors) j.String(e);
    j.EndArray().Key("warnings").BeginArray();
    for (const std::string& w : findings.warnings) j.String(w);
    j.EndArray().EndObject().Print(cli.out);
    return findings.errors.empty() ? kExitOk : kExitFailed;
  }

  std::FILE* out = cli.out;
  std::fprintf(out, "# %s: %zu item(s) in the enciphered block%s\n", path.c_str(),
               config.items.size(), config.hasPlain ? ", one plain item" : "");
  for (const Row& r : rows) {
    const std::string line = cfgtext::FormatLine(*r.item, r.item == &config.plain);
    std::string note = Hex4(r.item->id);
    if (!cfgtext::FindById(r.item->id)) note += " unknown item,";
    switch (r.source) {
      case Source::File: note += " from the file"; break;
      case Source::Plain: note += " from the file, plain item"; break;
      case Source::Shadowed: note += " plain item, unused: the block has this ID"; break;
      case Source::Duplicate:
        // A second record of an ID is unreachable; as a comment the output stays a source.
        std::fprintf(out, "# %s  # %s ignored: an earlier record has this ID\n", line.c_str(),
                     Hex4(r.item->id).c_str());
        continue;
    }
    std::fprintf(out, "%s  # %s\n", Pad(line, 52).c_str(), note.c_str());
  }
  bool header = false;
  for (const CfgItem& e : cfgtext::Catalogue()) {
    if (present.count(e.id)) continue;
    if (!header) {
      std::fprintf(out, "# not in the file:\n");
      header = true;
    }
    if (const std::string fallback = cfgtext::DefaultValue(e); !fallback.empty()) {
      std::fprintf(out, "# %s  # %s default\n",
                   Pad(Pad(e.name, 22) + " " + fallback, 50).c_str(), Hex4(e.id).c_str());
    } else {
      std::fprintf(out, "# %s  # %s missing: the library does not start without it\n",
                   Pad(e.name, 50).c_str(), Hex4(e.id).c_str());
    }
  }
  for (const std::string& e : findings.errors) std::fprintf(out, "# error: %s\n", e.c_str());
  for (const std::string& w : findings.warnings) std::fprintf(out, "# warning: %s\n", w.c_str());
  return kExitOk;
}

int Get(Cli& cli, const ObrCfgFunctionList* t, const std::string& path, const std::string& name) {
  const std::string what = "obr cfg get";
  u16 id;
  if (!cfgtext::ParseItemName(name, id)) {
    return ReportError(cli, what, "unknown item \"" + name + "\" (see obr cfg items)");
  }
  Config config;
  if (int status = ReadConfig(cli, t, what, path, config)) return status;
  bool inPlain = false;
  const Item* item = FindItem(config, id, &inPlain);
  if (!item) {
    const CfgItem* e = cfgtext::FindById(id);
    std::string words = cfgtext::ItemName(id) + " is not in " + path;
    if (e && !CfgMandatory(*e)) {
      words += "; the library uses its default, " + cfgtext::DefaultValue(*e);
    }
    if (e && CfgMandatory(*e)) words += "; the library does not start without it";
    return ReportFailure(cli, what, RC_NOT_FOUND, words);
  }
  const std::string v = cfgtext::FormatValue(id, item->value);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("id", Hex4(id)).Field("name", cfgtext::ItemName(id))
        .Field("type", TypeOnly(v)).Field("value", ValueOnly(v))
        .Field("source", inPlain ? "plain" : "file").EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s\n", v.c_str());
  }
  return kExitOk;
}

int Set(Cli& cli, const ObrCfgFunctionList* t, const std::vector<std::string>& pos, bool force) {
  const std::string what = "obr cfg set";
  const std::string& path = pos[0];
  u16 id;
  if (!cfgtext::ParseItemName(pos[1], id)) {
    return ReportError(cli, what, "unknown item \"" + pos[1] + "\" (see obr cfg items)");
  }
  // Arguments come in the terminal's encoding; the text format works in UTF-8.
  std::u16string wideValue;
  std::string value;
  if (!ToWide(pos.back(), wideValue) || !cfgtext::Utf16ToUtf8(wideValue, value)) {
    return ReportError(cli, what, "the value cannot be converted from the terminal's encoding");
  }
  const std::string* type = pos.size() == 4 ? &pos[2] : nullptr;
  Item item;
  item.id = id;
  std::string error;
  if (!cfgtext::ParseArgumentValue(id, type, value, item.value, error)) {
    return ReportError(cli, what, cfgtext::ItemName(id) + ": " + error);
  }
  // The lock covers the read as well, so concurrent sets of different items all survive.
  if (!FileExists(path)) return ReportFailure(cli, what, RC_FILE_OPEN_FAILED, "no such file: " + path);
  FileLock lock;
  if (!lock.Acquire(path, error)) return ReportError(cli, what, error + "; " + path + " is unchanged");
  Config config;
  if (int status = ReadConfig(cli, t, what, path, config)) return status;
  bool inPlain = false;
  if (Item* old = FindItem(config, id, &inPlain)) {
    *old = item;  // a plain item stays the plain item
  } else {
    config.items.push_back(item);
  }
  if (!Vet(cli, what, config, force)) return kExitFailed;
  return WriteConfig(cli, t, what, path, config);
}

int New(Cli& cli, const ObrCfgFunctionList* t, const std::string& path, const std::string& source,
        bool force) {
  const std::string what = "obr cfg new";
  std::vector<u8> bytes;
  std::string error;
  if (!ReadInput(source, bytes, error)) return ReportError(cli, what, error);
  Config config;
  std::vector<cfgtext::LineError> errors;
  const std::string shown = source == "-" ? "standard input" : source;
  if (!cfgtext::ParseSource(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                             bytes.size()),
                            config, errors)) {
    for (const cfgtext::LineError& e : errors) {
      std::fprintf(cli.err, "%s:%d: %s\n", shown.c_str(), e.line, e.words.c_str());
    }
    return ReportError(cli, what, std::to_string(errors.size()) + " error(s) in " + shown +
                                      "; nothing written");
  }
  if (!Vet(cli, what, config, force)) return kExitFailed;
  FileLock lock;
  if (!lock.Acquire(path, error)) return ReportError(cli, what, error + "; " + path + " is unchanged");
  return WriteConfig(cli, t, what, path, config);
}

int Items(Cli& cli, bool man) {
  if (man) {
    std::fputs(cfgtext::ManualPage().c_str(), cli.out);
    return kExitOk;
  }
  if (cli.json) {
    Json j;
    j.BeginArray();
    for (const CfgItem& e : cfgtext::Catalogue()) {
      j.BeginObject().Field("id", Hex4(e.id)).Field("name", e.name)
          .Field("mandatory", CfgMandatory(e));
      if (!CfgMandatory(e)) {
        j.Field("default", cfgtext::DefaultValue(e));
      } else {
        j.Key("default").Null();
      }
      j.Field("meaning", e.meaning).EndObject();
    }
    j.EndArray().Print(cli.out);
    return kExitOk;
  }
  for (const CfgItem& e : cfgtext::Catalogue()) {
    std::fprintf(cli.out, "%s  %s  %s\n      %s\n", Hex4(e.id).c_str(), Pad(e.name, 22).c_str(),
                 CfgMandatory(e) ? "required" : ("default " + cfgtext::DefaultValue(e)).c_str(),
                 e.meaning);
  }
  return kExitOk;
}

}  // namespace

int RunCfgCommand(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  // --man (not in the usage: it serves the build) prints the manual page of the file format.
  if (!ParseArgs(args, {{"--force", false}, {"--man", false}}, p, error)) {
    return UsageError(cli, error, kCfgUsage);
  }
  if (p.help) return PrintUsage(cli, kCfgUsage);
  const std::vector<std::string>& pos = p.positional;
  if (pos.empty()) return UsageError(cli, "cfg needs a subcommand", kCfgUsage);
  const std::string& sub = pos[0];
  const std::vector<std::string> rest(pos.begin() + 1, pos.end());
  const bool force = p.Has("--force");
  if (sub == "items") {
    if (!rest.empty()) return UsageError(cli, "cfg items takes no arguments", kCfgUsage);
    return Items(cli, p.Has("--man"));
  }
  std::size_t min = 0, max = 0;
  if (sub == "show") {
    min = max = 1;
  } else if (sub == "get") {
    min = max = 2;
  } else if (sub == "set") {
    min = 3, max = 4;
  } else if (sub == "new") {
    min = max = 2;
  } else {
    return UsageError(cli, "unknown cfg subcommand " + sub, kCfgUsage);
  }
  if (rest.size() < min || rest.size() > max) {
    return UsageError(cli, "wrong number of arguments for cfg " + sub, kCfgUsage);
  }
  if (rest[0].empty() || rest[0] == "-") {
    return UsageError(cli, "FILE must name a file (not standard input)", kCfgUsage);
  }
  const ObrCfgFunctionList* t = cli.Cfg();
  if (t == nullptr) return kExitFailed;
  if (sub == "show") return Show(cli, t, rest[0]);
  if (sub == "get") return Get(cli, t, rest[0], rest[1]);
  if (sub == "set") return Set(cli, t, rest, force);
  return New(cli, t, rest[0], rest[1], force);
}

}  // namespace obr::cli
