// The middleware beside the module: TovikAPI loaded by path from the module's own folder and
// its main table. The module is a host like any other and reaches the tokens only through it.
#pragma once
#include <string>

#include "obrion/obr_main.h"
#include "obrion/obr_ui.h"

namespace obr::p11 {

class Host {
 public:
  // Loads the library and fills the main table; false (and nothing held) when it cannot.
  bool Load();
  // Unloads the library: its detach stops its event thread and unloads the driver.
  void Unload();
  bool Loaded() const { return module_ != nullptr; }
  const ObrFunctionList& Main() const { return main_; }
  // The UI table (the PIN dialog of the protected authentication path); null when the library
  // does not hand it out.
  const ObrUIFunctionList* Ui() const { return uiLoaded_ ? &ui_ : nullptr; }
  // The path that Load tries (for the trace of a failure and the documentation).
  static std::string LibraryPath();

 private:
  void* module_ = nullptr;
  ObrFunctionList main_{};
  ObrUIFunctionList ui_{};
  bool uiLoaded_ = false;
};

}  // namespace obr::p11
