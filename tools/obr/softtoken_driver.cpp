/*
 * Finds, loads and checks the software token driver, then keeps its table of control functions for
 * the caller. Open must succeed before the table is used; it stops at the first failed step and
 * reports it. StoreDir then asks the driver itself for its directory through that table.
 */
#include "softtoken_driver.h"

#include <cstring>

#include "platform/platform.h"

namespace obr::cli {

bool SoftTokenDriver::Open(Cli& cli) {
  if (open_) return true;
  file_ = cli.DriverFile();
  if (file_.empty()) {
    ReportError(cli, "obr", "the library's file name holds no \"API\", so it names no driver");
    return false;
  }
  if (!FileExists(file_)) {
    ReportError(cli, "obr", "the token driver library " + file_ + " is missing");
    return false;
  }
  // Starts with one unit more than the path has bytes, and is cut to the converted length below.
  std::u16string wide(file_.size() + 1, u'\0');
  const std::size_t n = platform::AnsiToUtf16(file_.data(), file_.size(), wide.data(), wide.size());
  if (n == platform::npos) {
    ReportError(cli, "obr", "the driver's path cannot be converted: " + file_);
    return false;
  }
  wide.resize(n);
  // The same module the library loads: the system hands out one copy per path, so the driver's
  // state is shared, as it is with every other process that uses the store.
  platform::ModuleHandle module = platform::LoadModule(wide.c_str());
  if (module == nullptr) {
    ReportError(cli, "obr", "the token driver library " + file_ + " cannot be loaded");
    return false;
  }
  auto getter = reinterpret_cast<SoftTokenGetControlFn>(
      platform::FindSymbol(module, SOFTTOKEN_CONTROL_EXPORT));
  if (getter == nullptr) {
    ReportError(cli, "obr",
                "the token driver " + file_ + " has no control export \"" SOFTTOKEN_CONTROL_EXPORT
                "\": it is not the software token driver, so the demo cannot make its token");
    return false;
  }
  if (const u32 rc = getter(&table_)) {
    ReportFailure(cli, SOFTTOKEN_CONTROL_EXPORT, rc);
    return false;
  }
  // A higher version passes. The five pointers are tested here, once, so later calls need not test
  // them.
  if (table_.Version < SOFTTOKEN_CONTROL_VERSION || table_.Create == nullptr ||
      table_.Plug == nullptr || table_.Unplug == nullptr || table_.List == nullptr ||
      table_.StoreDir == nullptr) {
    ReportError(cli, "obr", "the token driver's control table is incomplete");
    return false;
  }
  // Set last, so a call after a failure runs all the steps again.
  open_ = true;
  return true;
}

std::string SoftTokenDriver::StoreDir() const {
  if (!open_) return {};
  char dir[4096] = {};
  u32 len = sizeof dir;
  if (table_.StoreDir(nullptr, dir, &len) != 0 || len == 0 || len > sizeof dir) return {};
  dir[sizeof dir - 1] = '\0';
  // Stops at the first zero byte, so it does not matter whether the reported length counts the
  // terminator.
  return std::string(dir, strnlen(dir, len));
}

}  // namespace obr::cli
