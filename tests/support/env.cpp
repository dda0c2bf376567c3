#include "support/env.h"

namespace obr::test {

void SetEnv(const char* name, const std::string& value) {
  PutEnv(name, value.empty() ? nullptr : value.c_str());
}

std::string GetEnv(const char* name) {
  std::string value;
  return LookupEnv(name, &value) ? value : std::string();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  had_ = LookupEnv(name, &old_);
  PutEnv(name, value);
}

ScopedEnv::~ScopedEnv() { PutEnv(name_.c_str(), had_ ? old_.c_str() : nullptr); }

}  // namespace obr::test
