#include "fresh_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace obr::test {
namespace {

std::string Suffix() { return OBR_TEST_LIB_SUFFIX; }

// Prefix and suffix of a module file name around its first "API" (the sibling rule); false when
// the name holds no "API".
bool SplitName(const std::string& name, std::string& prefix, std::string& suffix) {
  const std::size_t api = name.find("API");
  if (api == std::string::npos) return false;
  prefix = name.substr(0, api);
  const std::size_t dot = name.find('.', api + 3);
  // "TovikAPI_pelta.so" has "API" at 5 and the dot at 14, so the prefix is "Tovik" and the suffix
  // the 6 characters "_pelta". Without a dot the suffix runs to the end.
  suffix = name.substr(api + 3, dot == std::string::npos ? std::string::npos : dot - api - 3);
  return true;
}

}  // namespace

std::u16string StagedLibraryPath() {
  return NativePath(std::string(OBR_TEST_STAGE_DIR) + "/TovikAPI" + Suffix());
}
std::u16string StagedSoftTokenDriverPath() {
  return NativePath(std::string(OBR_TEST_STAGE_DIR) + "/TovikZel_Drv_API" + Suffix());
}
std::u16string StagedConfigPath() {
  return NativePath(std::string(OBR_TEST_STAGE_DIR) + "/TovikCFG.bin");
}
std::u16string ScriptedDriverPath() {
  return NativePath(std::string(OBR_TEST_BIN_DIR) + "/ScriptedZel_Drv_API" + Suffix());
}

std::u16string TestUiHelperPath() {
  return NativePath(std::string(OBR_TEST_BIN_DIR) + "/ui-helper-test/TovikUIHelper" +
                    OBR_TEST_EXE_SUFFIX);
}

FreshLibrary::FreshLibrary(FreshLibraryOptions options)
    : options_(std::move(options)), dir_("fresh") {
  if (!dir_.Ok()) return;
  static std::atomic<unsigned> counter{0};
  const std::string unique =
      "T" + std::to_string(platform::ProcessId()) + "_" + std::to_string(counter.fetch_add(1));
  const std::string moduleName =
      options_.moduleName.empty() ? unique + "API" + Suffix() : options_.moduleName;
  std::string prefix, suffix;
  if (!SplitName(moduleName, prefix, suffix)) {
    prefix = unique;
    suffix.clear();
  }
  const std::string driverName = options_.driverName.empty()
                                     ? prefix + "Zel_Drv_API" + suffix + Suffix()
                                     : options_.driverName;
  const std::string configName =
      options_.configName.empty() ? prefix + "CFG" + suffix + ".bin" : options_.configName;
  libraryPath_ = dir_.File(Utf16(moduleName));
  driverPath_ = dir_.File(Utf16(driverName));
  configPath_ = dir_.File(Utf16(configName));

  if (!CopyFileTo(StagedLibraryPath(), libraryPath_)) {
    ADD_FAILURE() << "cannot copy the staged library " << Utf8(StagedLibraryPath());
    return;
  }
  switch (options_.config) {
    case ConfigKind::Staged:
      if (!CopyFileTo(StagedConfigPath(), configPath_)) {
        ADD_FAILURE() << "cannot copy the staged configuration " << Utf8(StagedConfigPath());
      }
      break;
    case ConfigKind::Bytes:
      if (!WriteConfig(options_.configBytes)) ADD_FAILURE() << "cannot write the configuration";
      break;
    case ConfigKind::None:
      break;
  }
  if (options_.uiHelper) {
    uiHelperPath_ = dir_.File(Utf16(prefix + "UIHelper" + suffix + OBR_TEST_EXE_SUFFIX));
    if (!CopyFileTo(TestUiHelperPath(), uiHelperPath_)) {
      ADD_FAILURE() << "cannot copy the test build of the dialog helper " << Utf8(TestUiHelperPath());
    }
  }
  if (options_.driver != DriverKind::None && !options_.driverLater && !PlaceDriver()) return;
  if (options_.load) Load();
}

// Waiting threads are released while the library's code is still mapped, because they return into
// it. The driver wrapper is reset before its module is freed, as it was built on a control pointer
// from that module.
FreshLibrary::~FreshLibrary() {
  if (driver_.Ok() && options_.releaseWaitersBeforeUnload && module_ != nullptr) {
    driver_.ReleaseWaiters();
  }
  Unload();
  driver_ = ScriptedDriver();
  if (driverModule_ != nullptr) platform::FreeModule(driverModule_);
  driverModule_ = nullptr;
  // dir_ removes the files when it goes.
}

bool FreshLibrary::PlaceDriver() {
  const bool softToken = options_.driver == DriverKind::SoftToken;
  const std::u16string source = softToken ? StagedSoftTokenDriverPath() : ScriptedDriverPath();
  if (!CopyFileTo(source, driverPath_)) {
    ADD_FAILURE() << "cannot copy the driver " << Utf8(source);
    return false;
  }
  // The software token driver is only copied, not opened here. For the scripted one, a repeated
  // call keeps the module and control already held.
  if (softToken || driverModule_ != nullptr) return true;
  // The same path the library will load: one module, one driver state for both.
  driverModule_ = platform::LoadModule(driverPath_.c_str());
  if (driverModule_ == nullptr) {
    ADD_FAILURE() << "cannot load the scripted driver " << Utf8(driverPath_) << " (error "
                  << platform::LastError() << ")";
    return false;
  }
  auto control = reinterpret_cast<PFN_ScriptedDriverControl>(
      platform::FindSymbol(driverModule_, SCRIPTED_EXPORT_CONTROL));
  // The version is checked before the control is used, so a driver built with another layout is
  // refused.
  if (control == nullptr || control() == nullptr ||
      control()->u4Version != SCRIPTED_CONTROL_VERSION) {
    ADD_FAILURE() << "the scripted driver has no usable control interface";
    return false;
  }
  driver_ = ScriptedDriver(control());
  return true;
}

bool FreshLibrary::WriteConfig(const std::vector<u8>& bytes) {
  return WriteFileBytes(configPath_, bytes);
}

bool FreshLibrary::Load() {
  if (module_ != nullptr) return true;
  module_ = platform::LoadModule(libraryPath_.c_str());
  if (module_ == nullptr) {
    ADD_FAILURE() << "cannot load the library copy " << Utf8(libraryPath_) << " (error "
                  << platform::LastError() << ")";
    return false;
  }
  // A missing getter makes the result false, yet the module stays loaded until Unload or the
  // destructor frees it.
  return FetchTables();
}

// The tables keep their old pointers, so nothing may be called through them until Load has filled
// them again.
void FreshLibrary::Unload() {
  if (module_ == nullptr) return;
  platform::FreeModule(module_);
  module_ = nullptr;
}

bool FreshLibrary::FetchTables() {
  auto getMain = reinterpret_cast<PFN_ObrGetFunctionList>(Symbol("ObrGetFunctionList"));
  // Types from the getters' declarations (unevaluated: nothing is linked against them).
  auto getAux = reinterpret_cast<decltype(&ObrGetAuxFunctionList)>(Symbol("ObrGetAuxFunctionList"));
  auto getCfg = reinterpret_cast<decltype(&ObrGetCFGFunctionList)>(Symbol("ObrGetCFGFunctionList"));
  auto getUi = reinterpret_cast<PFN_ObrGetUIFunctionList>(Symbol("ObrGetUIFunctionList"));
  if (!getMain || !getAux || !getCfg || !getUi) {
    ADD_FAILURE() << "the library copy lacks one of the four table getters";
    return false;
  }
  // Each table is cleared first, so entries a getter leaves alone are null and not left over from
  // an earlier load. The main table also carries the requested version in.
  std::memset(&main_, 0, sizeof main_);
  main_.u4Major = OBR_MAIN_VERSION_MAJOR;
  main_.u4Minor = OBR_MAIN_VERSION_MINOR;
  mainRc_ = getMain(&main_);
  std::memset(&aux_, 0, sizeof aux_);
  auxRc_ = getAux(&aux_);
  std::memset(&cfg_, 0, sizeof cfg_);
  cfgRc_ = getCfg(&cfg_);
  std::memset(&ui_, 0, sizeof ui_);
  uiRc_ = getUi(&ui_);
  // True means only that the getters were found and called; their own results are kept for the
  // test to check.
  return true;
}

ScriptedDriver& FreshLibrary::Driver() {
  if (!driver_.Ok()) ADD_FAILURE() << "this library has no scripted driver";
  return driver_;
}

void* FreshLibrary::Symbol(const char* name) const {
  return module_ != nullptr ? platform::FindSymbol(module_, name) : nullptr;
}

}  // namespace obr::test
