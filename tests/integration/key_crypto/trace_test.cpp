// With everything traced, no key, plaintext or digested data reaches the trace file: the
// import of a key traces its type, encryption and digests the length of their input.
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

// Turns on full tracing in a library's configuration, runs key and digest calls with known
// secrets, then searches the trace file for them. TraceEverything rewrites the configuration block
// through the library's own cfg functions, with PutRecord building the two trace records. The test
// sends four strings through import, encryption, decryption and hashing, and Hex gives the second
// form in which each is looked for. The trace settings must be in place before the first call that
// is to be traced.
constexpr u32 kItemTraceLevel = 8;
constexpr u32 kItemTracePath = 0x8004;

// Appends one record: two bytes of id and two of length, high byte first, then the value. The path
// item with a 20-byte value starts 80 04 00 14. The length field holds at most 65535.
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
  // Goes in as the room in the block and is then used as the number of bytes read.
  u32 length = static_cast<u32>(block.size());
  const u32 rc = cfg.ObrCfgGetData(h, block.data(), &length, OBR_CFG_BLOCK);
  // Closed before rc is looked at, so a failed read leaves no handle open.
  cfg.ObrCfgClose(h);
  if (rc) return false;
  std::vector<u8> out;
  for (u32 at = 0; at + 4 <= length;) {
    const u32 id = (block[at] << 8) | block[at + 1];
    const u32 n = (block[at + 2] << 8) | block[at + 3];
    // A record that runs past the data ends the attempt before the file is opened for writing, so
    // the configuration stays as it was.
    if (at + 4 + n > length) return false;
    // The old trace records are left out, so the ones appended below are the only ones of their
    // id.
    if (id != kItemTraceLevel && id != kItemTracePath) {
      out.insert(out.end(), block.begin() + at, block.begin() + at + 4 + n);
    }
    at += 4 + n;
  }
  PutRecord(out, kItemTraceLevel, {5, 0, 0, 0});
  std::vector<u8> wide;
  // Each UTF-16 unit goes in low byte first, with no terminator; the record's length marks the
  // end.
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

// Taking each character as unsigned keeps bytes above 0x7F at two digits, which is all that b
// holds beside its terminator. "KEY-" becomes "4b45592d".
std::string Hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

TEST(KeyTrace, NoKeyPlaintextOrDigestedDataIsTraced) {
  FreshLibrary lib;
  ASSERT_TRUE(lib.Loaded());
  const std::u16string traceFile = lib.Dir().File(u"trace.log");
  ASSERT_TRUE(TraceEverything(lib, traceFile));
  ObrFunctionList& m = lib.Main();
  lib.Driver().Present({"Key-1"});
  u32 count = 0;
  ASSERT_EQ(m.ObrEnumDev(nullptr, &count), 0u);

  // The lengths matter: 24 bytes for the three-key 3DES key, 16 for the SM4 key, and 16 for the
  // plaintext, which is the length looked for in the trace.
  const std::vector<std::string> secrets = {"KEY-SOFT-3DES-KEY-BYTES!", "KEY-TOKEN-SM4-16",
                                            "PLAINTEXT-SECRET", "DIGESTED-SECRET-DATA"};
  auto bytes = [&](int i) { return reinterpret_cast<const u8*>(secrets[i].data()); };
  auto len = [&](int i) { return static_cast<u32>(secrets[i].size()); };
  SymmKeyBlock soft{SYMM_ALG_3DES_3KEY, 0, bytes(0)};
  SymmKeyBlock token{SYMM_ALG_SM4, 0, bytes(1)};
  u32 hSoft = 0, hToken = 0;
  ASSERT_EQ(m.ObrImportSymmKey(1, &soft, sizeof soft, OBR_SYMM_IMPORT_PLAIN, &hSoft), 0u);
  ASSERT_EQ(m.ObrImportSymmKey(1, &token, sizeof token, OBR_SYMM_IMPORT_PLAIN, &hToken), 0u);
  std::vector<u8> out(64);
  u32 outLen = 64;
  ASSERT_EQ(m.ObrEncrypt(hSoft, bytes(2), len(2), out.data(), &outLen, OBR_CRYPT_COMPLETE), 0u);
  // The length is passed by pointer, so the full room is stated again before each call that reuses
  // the buffer.
  outLen = 64;
  lib.Driver().Set(65, Reply::Data(std::vector<u8>(16, 1)));
  ASSERT_EQ(m.ObrEncrypt(hToken, bytes(2), len(2), out.data(), &outLen, OBR_CRYPT_COMPLETE), 0u);
  std::vector<u8> back(64);
  u32 backLen = 64;
  ASSERT_EQ(m.ObrDecrypt(hSoft, out.data(), 16, back.data(), &backLen, OBR_CRYPT_COMPLETE), 0u);
  u32 hHash = 0;
  ASSERT_EQ(m.ObrHashInit(1, HASH_ALG_SM3, &hHash), 0u);
  lib.Driver().Set(75, Reply::Data(std::vector<u8>(32, 2)));
  ASSERT_EQ(m.ObrHash(hHash, nullptr, nullptr, bytes(3), len(3), OBR_HASH_UPDATE), 0u);
  outLen = 64;
  ASSERT_EQ(m.ObrHash(hHash, out.data(), &outLen, bytes(3), len(3), OBR_HASH_FINAL), 0u);

  std::ifstream in(Utf8(traceFile), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string trace = all.str();
  // These two checks come first because an empty trace would pass every search for a secret below.
  ASSERT_NE(trace.find("ObrEncrypt"), std::string::npos) << "the trace was written";
  ASSERT_NE(trace.find("pvInput: 16 bytes"), std::string::npos) << "the length is shown";
  for (const std::string& s : secrets) {
    // The first eight characters are enough to find a secret that was traced only in part, and
    // they differ among the four.
    EXPECT_EQ(trace.find(s.substr(0, 8)), std::string::npos) << s;
    EXPECT_EQ(trace.find(Hex(s.substr(0, 8))), std::string::npos) << s << " as hex";
  }
}

}  // namespace
}  // namespace obr::test
