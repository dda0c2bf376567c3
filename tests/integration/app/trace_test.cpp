// With everything traced, no PIN text and no file content reaches the trace file: the PIN
// operations trace lengths and types, the file read traces how much it read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fresh_library.h"

namespace obr::test {
namespace {

// Rewrites the staged configuration of a fresh library copy, runs PIN and file calls against a
// scripted driver, then searches the resulting trace for the secrets used. The configuration is a
// flat run of records that is read, filtered, extended and written back as one block. This has to
// happen before the first ObrEnumDev, because that call initialises the library and loads its
// settings.
constexpr u32 kItemTraceLevel = 8;
constexpr u32 kItemTracePath = 0x8004;

// Id and length are written high byte first, two bytes each, so id 0x8004 with an 18-byte value
// starts 80 04 00 12. The length field limits a value to 65535 bytes.
void PutRecord(std::vector<u8>& out, u32 id, const std::vector<u8>& value) {
  out.push_back(static_cast<u8>(id >> 8));
  out.push_back(static_cast<u8>(id));
  out.push_back(static_cast<u8>(value.size() >> 8));
  out.push_back(static_cast<u8>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// The staged configuration with trace level 5 and the given trace file.
bool TraceEverything(FreshLibrary& lib, const std::u16string& traceFile) {
  ObrCfgFunctionList& cfg = lib.Cfg();
  OBR_CFG_HANDLE h = 0;
  const std::u16string path = lib.ConfigPath();
  if (cfg.ObrCfgOpen(reinterpret_cast<const OBR_WCHAR*>(path.c_str()), OBR_CFG_MODE_READ, &h)) {
    return false;
  }
  std::vector<u8> block(8192);
  u32 length = static_cast<u32>(block.size());
  const u32 rc = cfg.ObrCfgGetData(h, block.data(), &length, OBR_CFG_BLOCK);
  cfg.ObrCfgClose(h);
  if (rc) return false;
  std::vector<u8> out;
  // A tail of fewer than four bytes ends the walk and is not copied; a record whose value would
  // run past the end fails the whole rewrite.
  for (u32 at = 0; at + 4 <= length;) {
    const u32 id = (block[at] << 8) | block[at + 1];
    const u32 n = (block[at + 2] << 8) | block[at + 3];
    if (at + 4 + n > length) return false;
    // Existing trace items are dropped, so the two appended below are the only ones of their id.
    if (id != kItemTraceLevel && id != kItemTracePath) {
      out.insert(out.end(), block.begin() + at, block.begin() + at + 4 + n);
    }
    at += 4 + n;
  }
  PutRecord(out, kItemTraceLevel, {5, 0, 0, 0});
  std::vector<u8> wide;
  // UTF-16 with the low byte first, unlike the record header.
  for (char16_t c : traceFile) {
    wide.push_back(static_cast<u8>(c));
    wide.push_back(static_cast<u8>(c >> 8));
  }
  PutRecord(out, kItemTracePath, wide);
  if (cfg.ObrCfgOpen(reinterpret_cast<const OBR_WCHAR*>(path.c_str()), OBR_CFG_MODE_WRITE, &h)) {
    return false;
  }
  const u32 written = cfg.ObrCfgSetData(h, out.data(), static_cast<u32>(out.size()), OBR_CFG_BLOCK);
  cfg.ObrCfgClose(h);
  return written == 0;
}

std::string Hex(const std::string& s) {
  std::string out;
  char b[3];
  // unsigned char keeps a byte above 0x7f from being sign-extended, which would print more than
  // two digits.
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

TEST(AppTrace, NoPinTextOrFileContentIsTraced) {
  FreshLibrary lib;
  ASSERT_TRUE(lib.Loaded());
  const std::u16string traceFile = lib.Dir().File(u"trace.log");
  ASSERT_TRUE(TraceEverything(lib, traceFile));
  ObrFunctionList& m = lib.Main();
  lib.Driver().Present({"Key-1"});
  u32 count = 0;
  ASSERT_EQ(m.ObrEnumDev(nullptr, &count), 0u);

  // Later calls pick these by index; 5 is the file content.
  const std::vector<std::string> secrets = {"PIN-VERIFY-4711", "PIN-OLD-0815", "PIN-NEW-0042",
                                            "PIN-SO-9999", "PIN-USER-1234",
                                            "FILE-CONTENT-SECRET-0123456789"};
  auto text = [&](int i) { return secrets[i].c_str(); };
  auto len = [&](int i) { return static_cast<u32>(secrets[i].size()); };
  ASSERT_EQ(m.ObrCreateApp(1, "APP", text(3), len(3), 5, text(4), len(4), 5, 0), 0u);
  u32 app = 0;
  ASSERT_EQ(m.ObrOpenApp(1, "APP", &app), 0u);
  // The scripted word 3 comes back added to the return code.
  lib.Driver().Set(16, Reply::Words({3}, SAR_PIN_INCORRECT));
  EXPECT_EQ(m.ObrVerifyPin(app, text(0), len(0), OBR_PIN_USER), RC_PIN_WRONG + 3);
  EXPECT_EQ(m.ObrChangePin(app, text(1), len(1), text(2), len(2), OBR_PIN_USER), 0u);
  EXPECT_EQ(m.ObrUnblockPin(app, text(3), len(3), text(4), len(4)), 0u);

  DrvFileAttr attr;
  std::memset(&attr, 0, sizeof attr);
  attr.m_u4FileSize = static_cast<u32>(secrets[5].size());
  lib.Driver().Set(27, Reply::Record(attr));
  lib.Driver().Set(28, Reply::Text(secrets[5]));
  u32 file = 0;
  ASSERT_EQ(m.ObrOpenFile(app, "F", &file), 0u);
  std::string out(secrets[5].size(), '\0');
  ASSERT_EQ(m.ObrReadFile(file, out.data(), 0, len(5)), 0u);
  // Proves the content really passed through the library; otherwise its absence from the trace
  // would mean nothing.
  EXPECT_EQ(out, secrets[5]);

  std::ifstream in(Utf8(traceFile), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string trace = all.str();
  // An empty or missing trace would pass every search below.
  ASSERT_NE(trace.find("ObrVerifyPin"), std::string::npos) << "the trace was written";
  ASSERT_NE(trace.find("ObrReadFile"), std::string::npos);
  for (const std::string& s : secrets) {
    EXPECT_EQ(trace.find(s), std::string::npos) << s;
    // Eight bytes are enough to catch a shortened dump: "PIN-VERI" is sought as 50494e2d56455249.
    EXPECT_EQ(trace.find(Hex(s.substr(0, 8))), std::string::npos) << s << " as hex";
  }
}

}  // namespace
}  // namespace obr::test
