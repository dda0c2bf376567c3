// Damaged files: every single-bit flip and every truncation of a valid file is either read (the
// format carries no integrity check, so a flip may change a value) or refused with a result code.
// Run under AddressSanitizer this also shows that no read or write leaves its buffer.
#include <gtest/gtest.h>

#include "cfg_files.h"
#include "config/startup_settings.h"

namespace obr::cfgtest {
namespace {

constexpr u16 kIds[] = {0x0000, 0x0008, 0x8004, 0x000B, 0x000C, 0x000D, 0x000E, 0x8005,
                        0x8006, 0x0010, 0x8821, 0x8001, 0x8007, 0x000F, 0x0011, 0x8008};

bool Allowed(u32 rc, std::initializer_list<u32> codes) {
  for (u32 c : codes) {
    if (rc == c) return true;
  }
  return false;
}

// Opens the bytes and reads everything there is, with capacities from none to plenty.
void ReadEverything(const test::TempDir& dir, const Bytes& file) {
  OBR_CFG_HANDLE h = 0;
  const u32 rc = OpenBytes(dir, file, &h);
  ASSERT_TRUE(Allowed(rc, {RC_OK, RC_BAD_DATA})) << std::hex << rc;
  if (rc != RC_OK) return;
  const ObrCfgFunctionList& t = Table();
  u8 buf[600];
  for (u16 id : kIds) {
    for (u32 capacity : {0u, 3u, 8u, 64u, 600u}) {
      u32 n = capacity;
      u32 r = t.ObrCfgGetItem(h, id, buf, &n);
      ASSERT_TRUE(Allowed(r, {RC_OK, RC_NOT_FOUND, RC_BUFFER_TOO_SMALL, RC_BAD_DATA,
                              RC_INVALID_HANDLE}))
          << std::hex << r;
      if (r == RC_OK) {
        ASSERT_LE(n, capacity);
      }
      if (id & 0x8000) {
        n = capacity;
        r = t.ObrCfgGetItemRaw(h, id, buf, &n);
        ASSERT_TRUE(Allowed(r, {RC_OK, RC_NOT_FOUND, RC_BUFFER_TOO_SMALL, RC_INVALID_HANDLE}));
        if (r == RC_OK) {
          ASSERT_LE(n, capacity);
        }
      }
    }
  }
  for (u32 which : {0u, 1u}) {
    u32 n = 0;
    u32 r = t.ObrCfgGetData(h, nullptr, &n, which);
    ASSERT_TRUE(Allowed(r, {RC_OK, RC_INVALID_HANDLE}));
    if (r != RC_OK) continue;
    Bytes data(n);
    r = t.ObrCfgGetData(h, data.data(), &n, which);
    ASSERT_EQ(r, RC_OK);
    ASSERT_EQ(n, data.size());
  }
  // A flip could turn tracing on with some path; the loader then would write a trace file
  // wherever that path points, so such files are only read, not loaded.
  u8 level[4] = {};
  u32 n = sizeof level;
  const bool tracing = t.ObrCfgGetItem(h, 0x0008, level, &n) == RC_OK &&
                       (level[0] | level[1] | level[2] | level[3]) != 0;
  n = sizeof buf;
  const bool hasPath = t.ObrCfgGetItem(h, 0x8004, nullptr, &n) == RC_OK && n > 0;
  ASSERT_EQ(t.ObrCfgClose(h), RC_OK);
  if (tracing && hasPath) return;
  const u32 load = LoadStartupSettingsFrom(dir.File(u"TovikCFG.bin").c_str());
  ResetStartupSettings();
  ASSERT_TRUE(Allowed(load, {RC_OK, RC_NOT_FOUND, RC_BUFFER_TOO_SMALL, RC_BAD_DATA,
                             RC_INVALID_HANDLE}))
      << std::hex << load;
}

Bytes ValidFile() {
  const Bytes block =
      Records({{0x0000, {0xAA, 0xBB, 0xCC}}, {0x0008, Le32(0)}, {0x8004, Wide(u"")},
               {0x000B, {2}}, {0x8006, Wide(u"0123456789abcdef0123456789abcdef")},
               {0x0010, Bytes(16, 0x10)}, {0x8821, Wide(u"eight")}, {0x8001, Wide(u"oh-one")},
               {0x000F, Le32(1)}, {0x8008, Wide(u"App")}});
  return FileImage(block, PlainItem(0x8007, Wide(u"WNDCLASS")));
}

TEST(CfgFileDamage, EveryBitFlipIsReadOrRefused) {
  const Bytes valid = ValidFile();
  test::TempDir dir("cfgflip");
  for (std::size_t bit = 0; bit < valid.size() * 8; ++bit) {
    SCOPED_TRACE(bit);
    Bytes file = valid;
    file[bit / 8] = static_cast<u8>(file[bit / 8] ^ (1u << (bit % 8)));
    ReadEverything(dir, file);
    if (HasFatalFailure()) return;
  }
}

TEST(CfgFileDamage, EveryTruncationIsReadOrRefused) {
  const Bytes valid = ValidFile();
  test::TempDir dir("cfgcut");
  for (std::size_t size = 0; size < valid.size(); ++size) {
    SCOPED_TRACE(size);
    ReadEverything(dir, Bytes(valid.begin(), valid.begin() + size));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace obr::cfgtest
