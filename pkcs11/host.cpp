/*
 * Finds the middleware library in the module's own folder, loads it and keeps copies of its
 * function tables. Load commits its state only after the main table has been accepted, so a failed
 * attempt leaves the object as it was. The UI table is optional and its absence does not fail the
 * load. Unload resets all of it, after which Load can run again.
 */
#include "host.h"

#include <string>

#include "platform/platform.h"

namespace obr::p11 {
namespace {

std::u16string Utf16Of(const std::string& text) {
  std::u16string wide(text.size() + 1, u'\0');
  const std::size_t n = platform::AnsiToUtf16(text.data(), text.size(), wide.data(), wide.size());
  if (n == platform::npos) return {};
  wide.resize(n);
  return wide;
}

}  // namespace

std::string Host::LibraryPath() {
  wchar16 path[4096];
  const std::size_t units = platform::OwnModulePath(path, sizeof path / sizeof path[0]);
  if (units == 0) return {};
  std::string narrow(units * 4 + 1, '\0');
  const std::size_t n = platform::Utf16ToAnsi(path, units, narrow.data(), narrow.size());
  if (n == platform::npos) return {};
  narrow.resize(n);
  const std::size_t slash = narrow.find_last_of("/\\");
  // The separator stays in the prefix: "/opt/a/mod.so" gives "/opt/a/" plus the library name, and
  // a path without a separator gives the bare name.
  return narrow.substr(0, slash == std::string::npos ? 0 : slash + 1) + OBR_P11_LIBRARY_FILE;
}

bool Host::Load() {
  if (module_ != nullptr) return true;
  const std::string path = LibraryPath();
  if (path.empty()) return false;
  const std::u16string wide = Utf16Of(path);
  if (wide.empty()) return false;
  void* module = platform::LoadModule(wide.c_str());
  if (module == nullptr) return false;
  auto getter = reinterpret_cast<PFN_ObrGetFunctionList>(
      platform::FindSymbol(module, "ObrGetFunctionList"));
  ObrFunctionList table{};
  table.u4Major = 1;
  table.u4Minor = 2;
  // The table goes in with the wanted version 1.2 and the version read back decides: 1.1 still
  // passes, 1.0 and 2.0 do not.
  if (getter == nullptr || getter(&table) != RC_OK || table.u4Major != 1 || table.u4Minor < 1) {
    platform::FreeModule(module);
    return false;
  }
  main_ = table;
  module_ = module;
  // The UI getter answers 1 when it has filled the table.
  auto uiGetter = reinterpret_cast<PFN_ObrGetUIFunctionList>(
      platform::FindSymbol(module, "ObrGetUIFunctionList"));
  ui_ = ObrUIFunctionList{};
  uiLoaded_ = uiGetter != nullptr && uiGetter(&ui_) == 1 && ui_.ObrUIGetPin != nullptr;
  return true;
}

void Host::Unload() {
  if (module_ == nullptr) return;
  platform::FreeModule(module_);
  module_ = nullptr;
  main_ = ObrFunctionList{};
  ui_ = ObrUIFunctionList{};
  uiLoaded_ = false;
}

}  // namespace obr::p11
