// A reader for the NIST response-file layout ("[SECTION]", "NAME = value" records separated by
// blank lines, "#" comments) shared by every vector file here.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "base/types.h"
#include "support/hex_text.h"  // FromHex, LowerHex: the fields are hexadecimal

namespace obr::test {

struct VectorRecord {
  std::string section;  // the last "[...]" header before the record, without brackets
  std::map<std::string, std::string> fields;
  const std::string& at(const std::string& name) const;
  bool has(const std::string& name) const { return fields.count(name) != 0; }
};

// Reads data/<name>; fails the current test when the file is missing.
std::vector<VectorRecord> ReadVectorFile(const std::string& name);

}  // namespace obr::test
