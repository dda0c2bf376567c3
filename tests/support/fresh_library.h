// A fresh, independent instance of the library for one test.
//
// The staged library is copied into a new temporary directory under a unique name that contains
// "API" (T<pid>_<n>API.so / .dll), with its siblings beside it under the names the library derives
// from its own: the driver (<prefix>Zel_Drv_API<suffix>.so/.dll) and the configuration file
// (<prefix>CFG<suffix>.bin), and on request the test build of the dialog helper
// (<prefix>UIHelper<suffix>). The copy is loaded by path, so it has its own globals, and the four
// tables are fetched through its exported getters. With the scripted driver the test loads the
// driver file the library will load, so both share one driver instance and the test programs
// what the library sees (before the library initialises, if it likes). Everything is unloaded
// and deleted on destruction.
//
//   FreshLibrary lib;                                   // scripted driver, staged configuration
//   lib.Driver().Present({"USBKey-A", "USBKey-B"});
//   u32 ports[32], n = 32;
//   EXPECT_EQ(lib.Main().ObrEnumDev(ports, &n), 0u);
//   EXPECT_EQ(lib.Driver().Count(3), 2u);               // size query, then the list
#pragma once
#include <string>
#include <vector>

#include "base/types.h"
#include "obrion/obrion.h"
#include "platform/platform.h"
#include "scripted_driver.h"
#include "temp_dir.h"

namespace obr::test {

enum class DriverKind {
  Scripted,   // drivers/scripted, from the test programs' folder
  SoftToken,  // the staged software token driver
  None,       // no driver file at all
};

enum class ConfigKind {
  Staged,  // the staged TovikCFG.bin
  Bytes,   // FreshLibraryOptions::configBytes
  None,    // no configuration file
};

struct FreshLibraryOptions {
  DriverKind driver = DriverKind::Scripted;
  // The driver file is not put in place now but by PlaceDriver() (to show a failed
  // initialisation that succeeds once the driver is there).
  bool driverLater = false;
  ConfigKind config = ConfigKind::Staged;
  std::vector<u8> configBytes;
  // File name of the library copy (e.g. "TovikAPI_pelta.so", or one without "API"). Empty: a
  // unique T<pid>_<n>API name with the platform's library suffix.
  std::string moduleName;
  // File names of the siblings; empty: derived from the module name by the sibling rule (or,
  // for a module name without "API", from the unique prefix).
  std::string driverName;
  std::string configName;
  // The test build of the dialog helper (the one with the test channel) beside the copy, under
  // the name the copy derives for it (<prefix>UIHelper<suffix>). Off: the copy has no helper, so
  // every built-in dialog fails at once (as without a display) and no test opens one by chance.
  bool uiHelper = false;
  // False: files only; Load() loads the library later.
  bool load = true;
  // Before unloading, let any thread still blocked in the scripted driver's event wait return
  // (ReleaseWaiters), so that a waiter that ignores cancels cannot outlive the library it
  // returns into. Tests of that very situation turn it off.
  bool releaseWaitersBeforeUnload = true;
};

class FreshLibrary {
 public:
  explicit FreshLibrary(FreshLibraryOptions options = {});
  ~FreshLibrary();
  FreshLibrary(const FreshLibrary&) = delete;
  FreshLibrary& operator=(const FreshLibrary&) = delete;

  // Loads the library copy and fetches its tables; true when it loaded.
  bool Load();
  void Unload();
  bool Loaded() const { return module_ != nullptr; }

  // Copies the chosen driver (the scripted one when the options said None) into place and, for
  // the scripted driver, opens its control interface. True when the file is in place.
  bool PlaceDriver();
  // Writes (or replaces) the configuration file.
  bool WriteConfig(const std::vector<u8>& bytes);

  // The tables as the getters filled them (the main table asked for version 1.2).
  ObrFunctionList& Main() { return main_; }
  ObrAuxFunctionList& Aux() { return aux_; }
  ObrCfgFunctionList& Cfg() { return cfg_; }
  ObrUIFunctionList& Ui() { return ui_; }
  // The getters' own results.
  u32 MainGetterResult() const { return mainRc_; }
  u32 AuxGetterResult() const { return auxRc_; }
  u32 CfgGetterResult() const { return cfgRc_; }
  u32 UiGetterResult() const { return uiRc_; }

  // The scripted driver shared with the library (fails the test when there is none).
  ScriptedDriver& Driver();
  bool HasScriptedDriver() const { return driver_.Ok(); }

  platform::ModuleHandle Module() const { return module_; }
  void* Symbol(const char* name) const;
  const TempDir& Dir() const { return dir_; }
  const std::u16string& LibraryPath() const { return libraryPath_; }
  const std::u16string& DriverPath() const { return driverPath_; }
  const std::u16string& ConfigPath() const { return configPath_; }
  const std::u16string& UiHelperPath() const { return uiHelperPath_; }

 private:
  bool FetchTables();

  FreshLibraryOptions options_;
  TempDir dir_;
  std::u16string libraryPath_, driverPath_, configPath_, uiHelperPath_;
  platform::ModuleHandle module_ = nullptr;
  platform::ModuleHandle driverModule_ = nullptr;  // the test's own reference
  ScriptedDriver driver_;
  ObrFunctionList main_{};
  ObrAuxFunctionList aux_{};
  ObrCfgFunctionList cfg_{};
  ObrUIFunctionList ui_{};
  u32 mainRc_ = 0xFFFFFFFF, auxRc_ = 0xFFFFFFFF, cfgRc_ = 0xFFFFFFFF, uiRc_ = 0xFFFFFFFF;
};

// The staged files a FreshLibrary copies (absolute, platform form).
std::u16string StagedLibraryPath();
std::u16string StagedSoftTokenDriverPath();
std::u16string StagedConfigPath();
std::u16string ScriptedDriverPath();
// The dialog helper built with the test channel (Linux).
std::u16string TestUiHelperPath();

}  // namespace obr::test
