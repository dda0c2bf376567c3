// The environment of the test process, where both the C runtime and the system see it; child
// processes inherit it.
#pragma once
#include <string>

namespace obr::test {

// Sets a variable; an empty value removes it.
void SetEnv(const char* name, const std::string& value);
// The variable's value; empty when it is not set.
std::string GetEnv(const char* name);

// The platform's own two steps: whether the variable is set (its value then in `*value`), and
// setting it to `value` (null: removing it).
bool LookupEnv(const char* name, std::string* value);
void PutEnv(const char* name, const char* value);

// Sets a variable for one scope (null: removed; "" stays set where the platform allows an empty
// value) and puts back what it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace obr::test
