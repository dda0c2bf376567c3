// What the software-token tests need of the operating system beyond the platform layer: the
// environment (the driver reads its store from OBR_TOKEN_STORE) and child processes, which are
// this test program run again with one disabled test selected.
#pragma once
#include <cstdint>
#include <string>

namespace obr::sttest {

// Sets a variable of this process's environment (an empty value removes it), where both the C
// runtime and the system see it.
void SetEnv(const char* name, const std::string& value);
std::string GetEnv(const char* name);

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills a child still running

  // Runs this program again with the gtest filter `test` (disabled tests included), its output
  // discarded. The child inherits this process's environment.
  bool Start(const std::string& test);
  // The child's exit status; -1 when it was killed or did not end within timeoutMs (it is killed
  // then).
  int Wait(std::uint32_t timeoutMs);
  void Kill();
  bool Running() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;
};

}  // namespace obr::sttest
