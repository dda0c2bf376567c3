// The software token driver beside the library, reached through its control export only (the
// same interface `obr token` uses): the demo creates, plugs and unplugs its own token with it.
#pragma once
#include <string>

#include "cli.h"
#include "softtoken/softtoken_control.h"

namespace obr::cli {

class SoftTokenDriver {
 public:
  // Loads the driver named by the library's sibling rule and fills the control table. False
  // (after a message in words) when the driver is missing or is not the software token driver.
  bool Open(Cli& cli);
  const SoftTokenControlTable& Control() const { return table_; }
  const std::string& File() const { return file_; }
  // The store directory the control functions resolve the default store to; empty if unknown.
  std::string StoreDir() const;

 private:
  SoftTokenControlTable table_{};
  std::string file_;
  bool open_ = false;
};

}  // namespace obr::cli
