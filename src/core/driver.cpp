#include "core/driver.h"

#include <atomic>

namespace obr {

namespace {
DriverTable g_table{};
std::atomic<platform::ModuleHandle> g_module{nullptr};
}  // namespace

DriverTable& Drv() { return g_table; }

bool DriverLoaded() { return DriverModule() != nullptr; }

platform::ModuleHandle DriverModule() { return g_module.load(std::memory_order_acquire); }

void SetDriverModule(platform::ModuleHandle module) {
  g_module.store(module, std::memory_order_release);
}

}  // namespace obr
