// Configuration files for the tests, built here from the file layout (header, two-key triple-DES
// ECB block with its padding, plain item) rather than through the library's writer, so the
// writer's output can be compared with them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/cfg_cipher.h"
#include "config/cfg_file.h"
#include "crypto/des.h"
#include "obrion/obr_cfg.h"
#include "support/temp_dir.h"

namespace obr::cfgtest {

using Bytes = std::vector<u8>;

struct Rec {
  u16 id;
  Bytes value;
};

inline Bytes Records(std::initializer_list<Rec> records) {
  Bytes out;
  for (const Rec& r : records) {
    out.push_back(static_cast<u8>(r.id >> 8));
    out.push_back(static_cast<u8>(r.id));
    out.push_back(static_cast<u8>(r.value.size() >> 8));
    out.push_back(static_cast<u8>(r.value.size()));
    out.insert(out.end(), r.value.begin(), r.value.end());
  }
  return out;
}

// UTF-16LE bytes of a text.
inline Bytes Wide(std::u16string_view text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(static_cast<u8>(c));
    out.push_back(static_cast<u8>(c >> 8));
  }
  return out;
}

inline Bytes Le32(u32 v) {
  return {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16),
          static_cast<u8>(v >> 24)};
}

// The bytes behind the block: ID and length little-endian, then the value.
inline Bytes PlainItem(u16 id, const Bytes& value) {
  Bytes out = {static_cast<u8>(id), static_cast<u8>(id >> 8), static_cast<u8>(value.size()),
               static_cast<u8>(value.size() >> 8)};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// The whole file for a block of records and the bytes that follow it.
inline Bytes FileImage(const Bytes& block, const Bytes& behind = {}) {
  Bytes padded = block;
  u8 p = 0;
  if (padded.size() % 8 != 0) {
    p = static_cast<u8>(8 - padded.size() % 8);
    padded.insert(padded.end(), p, p);
  }
  Bytes file = {0, 0, 0, 0};
  const Bytes l = Le32(static_cast<u32>(padded.size()));
  file.insert(file.end(), l.begin(), l.end());
  file.push_back(p);
  for (std::size_t at = 0; at < padded.size(); at += 8) {
    u8 out[8];
    DesCryptBlock(out, padded.data() + at, CfgKey().data(), 0x04);
    file.insert(file.end(), out, out + 8);
  }
  file.insert(file.end(), behind.begin(), behind.end());
  return file;
}

// The five items without which the library does not start.
inline Bytes MandatoryRecords() {
  return Records({{0x0000, {0x00, 0x00, 0x00, 0x01}},
                  {0x0008, Le32(0)},
                  {0x8004, Wide(u"")},
                  {0x8821, Wide(u"eight")},
                  {0x8001, Wide(u"oh-one")}});
}

inline const ObrCfgFunctionList& Table() {
  static const ObrCfgFunctionList table = [] {
    ObrCfgFunctionList t{};
    ObrGetCFGFunctionList(&t);
    return t;
  }();
  return table;
}

inline const OBR_WCHAR* W(const std::u16string& path) {
  return reinterpret_cast<const OBR_WCHAR*>(path.c_str());
}

// Writes `bytes` to a file of the temporary directory and opens it for reading.
inline u32 OpenBytes(const test::TempDir& dir, const Bytes& bytes, OBR_CFG_HANDLE* h,
                     std::u16string_view name = u"TovikCFG.bin") {
  const std::u16string path = dir.File(name);
  EXPECT_TRUE(test::WriteFileBytes(path, bytes));
  return Table().ObrCfgOpen(W(path), OBR_CFG_MODE_READ, h);
}

}  // namespace obr::cfgtest
