// The named-code lists of obrion/obr_result.h against the #defines of the public headers: a code
// defined but left out of the lists would reach callers and obr without a name.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/types.h"
#include "obrion/obr_driver.h"

namespace obr {
namespace {

std::set<std::string> DefinedNames(const char* header, const char* prefix) {
  std::ifstream in(std::string(OBR_TEST_SOURCE_DIR) + "/include/obrion/" + header);
  EXPECT_TRUE(in.good()) << header;
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::regex define(std::string("#define (") + prefix + "[A-Z0-9_]+)[ \t]+[0-9]");
  std::set<std::string> out;
  for (std::sregex_iterator it(s.begin(), s.end(), define), end; it != end; ++it) {
    out.insert((*it)[1].str());
  }
  return out;
}

#define OBR_NAME_OF(code, ...) #code,
const std::set<std::string> kListed = {
    OBR_RESULTS(OBR_NAME_OF) OBR_PLAIN_RESULTS(OBR_NAME_OF) OBR_DRIVER_RESULTS(OBR_NAME_OF)};
#undef OBR_NAME_OF

TEST(ResultLists, NameEveryDefinedCode) {
  // Named where they are looked up: sixteen wrong-PIN values, and a value shared with another.
  const std::set<std::string> unlisted = {"RC_PIN_WRONG", "RC_DIALOG_CANCELLED", "SAR_OK"};
  std::set<std::string> defined = DefinedNames("obr_result.h", "RC_");
  const std::set<std::string> driver = DefinedNames("obr_driver.h", "SAR_");
  ASSERT_FALSE(defined.empty());
  ASSERT_FALSE(driver.empty());
  defined.insert(driver.begin(), driver.end());
  for (const std::string& name : defined) {
    SCOPED_TRACE(name);
    EXPECT_NE(kListed.count(name) + unlisted.count(name), 0u) << "defined but in no list";
  }
  for (const std::string& name : kListed) {
    EXPECT_EQ(defined.count(name), 1u) << name << " listed but not defined";
  }
}

}  // namespace
}  // namespace obr
