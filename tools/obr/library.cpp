// Loading the library by path and filling its tables. obr is a host like any other: it knows the
// library only through the four exported getters.
#include <cstring>
#include <new>

#include "cli.h"
#include "obrion/obr_aux.h"
#include "obrion/obr_cfg.h"
#include "obrion/obr_main.h"
#include "obrion/obr_ui.h"
#include "platform/platform.h"

namespace obr::cli {
namespace {

// Allows one unit per input byte plus a spare, then shrinks to the count returned. A failed
// conversion gives an empty string, which Load takes as a library that cannot be loaded.
std::u16string ToWide(const std::string& text) {
  std::u16string wide(text.size() + 1, u'\0');
  const std::size_t n = platform::AnsiToUtf16(text.data(), text.size(), wide.data(), wide.size());
  if (n == platform::npos) return {};
  wide.resize(n);
  return wide;
}

std::string FromWide(const wchar16* text, std::size_t units) {
  // Reserves four bytes per UTF-16 unit, the longest a UTF-8 character gets, plus one spare.
  std::string narrow(units * 4 + 1, '\0');
  const std::size_t n = platform::Utf16ToAnsi(text, units, narrow.data(), narrow.size());
  if (n == platform::npos) return {};
  narrow.resize(n);
  return narrow;
}

// Index just past the last directory separator (both kinds are accepted on Windows paths).
std::size_t FileNameStart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

Cli::~Cli() {
  // Read before the delete, because the pointer's value must not be relied on afterwards.
  const bool started = main_ != nullptr;
  delete main_;
  delete aux_;
  delete cfg_;
  delete ui_;
  // Once the main table may have started the library (its event thread waits inside the driver),
  // obr unloads it before exiting: the library's detach then stops the thread and unloads the
  // driver while both are whole, which the order of unloading at process exit does not promise.
  // The other tables start nothing, so the library then stays until the process ends.
  if (started && module_ != nullptr) platform::FreeModule(module_);
}

// Keeps the trailing separator, so a file name can be appended directly: /opt/obr/obr gives
// /opt/obr/. The result is empty when the path of the program cannot be found or converted.
std::string Cli::OwnDirectory() const {
  wchar16 path[4096];
  const std::size_t units = platform::OwnModulePath(path, sizeof path / sizeof path[0]);
  if (units == 0) return {};
  const std::string narrow = FromWide(path, units);
  return narrow.substr(0, FileNameStart(narrow));
}

// A path given by the user wins and is used as it stands. The driver and configuration names are
// derived from this result, so they follow it to another directory.
std::string Cli::LibraryFile() const {
  if (!libraryPath.empty()) return libraryPath;
  return OwnDirectory() + "TovikAPI" + LibraryExtension();
}

// Swaps the "API" in the library's file name for middle and replaces the extension, keeping
// whatever stands between "API" and the first dot after it. With middle "CFG" and extension
// ".bin", /opt/obr/TovikAPI_x.so becomes /opt/obr/TovikCFG_x.bin. The result is empty when the
// name holds no "API".
std::string Cli::LibrarySibling(const std::string& middle, const std::string& extension) const {
  const std::string lib = LibraryFile();
  const std::size_t nameStart = FileNameStart(lib);
  // Searching from the file name on keeps a directory that contains "API" from being matched.
  const std::size_t api = lib.find("API", nameStart);
  if (api == std::string::npos) return {};
  const std::size_t dot = lib.find('.', api + 3);
  const std::string suffix = lib.substr(api + 3, dot == std::string::npos ? std::string::npos
                                                                          : dot - (api + 3));
  return lib.substr(0, nameStart) + lib.substr(nameStart, api - nameStart) + middle + suffix +
         extension;
}

std::string Cli::DriverFile() const { return LibrarySibling("Zel_Drv_API", LibraryExtension()); }
std::string Cli::ConfigFile() const { return LibrarySibling("CFG", ".bin"); }

// Adds likely causes to a result code by looking at the files as they are now, after the failure.
// An empty result means there is nothing to add to the code itself.
std::string Cli::ExplainInitFailure(u32 rc) const {
  switch (rc) {
    case RC_FILE_OPEN_FAILED:
      return "the library cannot open its configuration file " + ConfigFile() +
             (FileExists(ConfigFile()) ? "" : " (the file is missing)");
    case RC_NOT_FOUND:
      // One code covers several causes, so the presence of the driver file decides which of them
      // is named.
      if (!FileExists(DriverFile()))
        return "the token driver library " + DriverFile() + " is missing";
      return "the token driver library " + DriverFile() +
             " cannot be loaded, or the configuration lacks a mandatory item";
    case RC_NO_MEMORY:
      return "the token driver library " + DriverFile() +
             " lacks its table export \"GetFunctionlistAddr\" (or memory is exhausted)";
    case RC_SIBLING_NAME_FAILED:
      return "the library's file name " + LibraryFile() +
             " holds no \"API\", so it cannot name its driver and configuration";
    default:
      return {};
  }
}

// Loads the module on the first call and shares it between all four tables. A library that is
// missing or cannot be loaded is reported once: loadFailed_ makes later calls return null
// silently. A missing export does not set it, so the other getters can still be looked up.
void* Cli::Load(const char* getter) {
  if (loadFailed_) return nullptr;
  const std::string path = LibraryFile();
  if (module_ == nullptr) {
    if (path.empty()) {
      loadFailed_ = true;
      ReportError(*this, "obr", "cannot find the directory of obr itself; use --library PATH");
      return nullptr;
    }
    // Tested before loading so that a missing file gets its own message, apart from one the system
    // refuses to load.
    if (!FileExists(path)) {
      loadFailed_ = true;
      ReportError(*this, "obr",
                  "the library " + path + " is missing (build it, or name another with --library)");
      return nullptr;
    }
    const std::u16string wide = ToWide(path);
    // A path that could not be converted is empty here and must not reach the loader.
    module_ = wide.empty() ? nullptr : platform::LoadModule(wide.c_str());
    if (module_ == nullptr) {
      loadFailed_ = true;
      ReportError(*this, "obr",
                  "the library " + path + " cannot be loaded (not a library for this system?)");
      return nullptr;
    }
  }
  void* fn = platform::FindSymbol(module_, getter);
  if (fn == nullptr) {
    ReportError(*this, "obr",
                std::string("the library ") + path + " has no export \"" + getter +
                    "\": it is not an Obrion library");
  }
  return fn;
}

// The table is fetched on first use and then reused, so callers get the same pointer each time. It
// belongs to the Cli and must not be used after the Cli is destroyed.
const ObrAuxFunctionList* Cli::Aux() {
  if (aux_ != nullptr) return aux_;
  // decltype does not evaluate its operand, so the header supplies the signature without obr
  // having to link against the function.
  auto getter = reinterpret_cast<decltype(&ObrGetAuxFunctionList)>(Load("ObrGetAuxFunctionList"));
  if (getter == nullptr) return nullptr;
  auto* table = new (std::nothrow) ObrAuxFunctionList{};
  if (table == nullptr) return nullptr;
  if (const u32 rc = getter(table)) {
    delete table;
    ReportFailure(*this, "ObrGetAuxFunctionList", rc);
    return nullptr;
  }
  // Stored after the getter has succeeded, so a failed attempt leaves no half-filled table behind
  // and a later call tries again.
  aux_ = table;
  return aux_;
}

const ObrFunctionList* Cli::Main() {
  if (main_ != nullptr) return main_;
  auto getter = reinterpret_cast<decltype(&ObrGetFunctionList)>(Load("ObrGetFunctionList"));
  if (getter == nullptr) return nullptr;
  // The braces zero the table, so entries the getter leaves alone stay null. DeviceName relies on
  // that when it tests its entry before calling it.
  auto* table = new (std::nothrow) ObrFunctionList{};
  if (table == nullptr) return nullptr;
  // The highest version obr understands, so the name lookups of 1.1 are filled.
  table->u4Major = 1;
  table->u4Minor = 2;
  if (const u32 rc = getter(table)) {
    delete table;
    ReportFailure(*this, "ObrGetFunctionList", rc);
    return nullptr;
  }
  // From here on the destructor also unloads the module, as main_ is what tells it that the
  // library may have been started.
  main_ = table;
  return main_;
}

// Works like Aux. Fetching this table alone does not make the destructor unload the library.
const ObrCfgFunctionList* Cli::Cfg() {
  if (cfg_ != nullptr) return cfg_;
  auto getter = reinterpret_cast<decltype(&ObrGetCFGFunctionList)>(Load("ObrGetCFGFunctionList"));
  if (getter == nullptr) return nullptr;
  auto* table = new (std::nothrow) ObrCfgFunctionList{};
  if (table == nullptr) return nullptr;
  if (const u32 rc = getter(table)) {
    delete table;
    ReportFailure(*this, "ObrGetCFGFunctionList", rc);
    return nullptr;
  }
  cfg_ = table;
  return cfg_;
}

const ObrUIFunctionList* Cli::Ui() {
  if (ui_ != nullptr) return ui_;
  auto getter = reinterpret_cast<decltype(&ObrGetUIFunctionList)>(Load("ObrGetUIFunctionList"));
  if (getter == nullptr) return nullptr;
  auto* table = new (std::nothrow) ObrUIFunctionList{};
  if (table == nullptr) return nullptr;
  // This getter answers 1 when it filled the table, not 0 as the other three do.
  if (const u32 rc = getter(table); rc != 1) {
    delete table;
    ReportFailure(*this, "ObrGetUIFunctionList", rc);
    return nullptr;
  }
  ui_ = table;
  return ui_;
}

}  // namespace obr::cli
