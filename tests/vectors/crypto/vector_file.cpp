#include "vector_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace obr::test {

const std::string& VectorRecord::at(const std::string& name) const {
  auto it = fields.find(name);
  if (it == fields.end()) throw std::runtime_error("vector record without " + name);
  return it->second;
}

static std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::vector<VectorRecord> ReadVectorFile(const std::string& name) {
  const std::string path = std::string(OBR_TEST_SOURCE_DIR) + "/tests/vectors/crypto/data/" + name;
  std::vector<VectorRecord> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  std::string section, line;
  VectorRecord cur;
  // An empty pending record is dropped, so several blank lines in a row add nothing.
  auto flush = [&] {
    if (!cur.fields.empty()) {
      cur.section = section;
      out.push_back(cur);
    }
    cur = VectorRecord{};
  };
  int c;
  bool eof = false;
  while (!eof) {
    line.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(char(c));
    // Noted before the line is handled, so a last line without a newline still counts.
    eof = c == EOF;
    const std::string t = Trim(line);
    if (t.empty()) {
      flush();
    } else if (t[0] == '#') {
      continue;
    } else if (t[0] == '[') {
      // Flushing comes first so that the finished record keeps the section it was read under.
      flush();
      section = t.substr(1, t.find(']') - 1);
    } else {
      const auto eq = t.find('=');
      if (eq == std::string::npos) continue;
      cur.fields[Trim(t.substr(0, eq))] = Trim(t.substr(eq + 1));
    }
  }
  flush();
  std::fclose(f);
  return out;
}

}  // namespace obr::test
