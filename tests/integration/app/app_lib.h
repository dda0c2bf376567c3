// A fresh library copy with the scripted driver and two keys on ports 1 and 2, and the steps the
// application, PIN and file tests share.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fresh_library.h"

namespace obr::test {

// The list that ObrEnumFiles gives for an application, as one string with its NULs.
inline std::string FileListOf(ObrFunctionList& m, u32 hApp) {
  u32 length = 0;
  EXPECT_EQ(m.ObrEnumFiles(hApp, nullptr, &length), 0u);
  std::string out(length, '\xEE');
  EXPECT_EQ(m.ObrEnumFiles(hApp, out.data(), &length), 0u);
  return out;
}

class AppLib : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.Loaded());
    D().Present({"Key-1", "Key-2"});
    u32 count = 0;
    ASSERT_EQ(M().ObrEnumDev(nullptr, &count), 0u);
    ASSERT_EQ(count, 2u);
    D().ClearLog();
  }

  ObrFunctionList& M() { return lib_.Main(); }
  ScriptedDriver& D() { return lib_.Driver(); }

  // ObrOpenApp on port 1 (or another); the handle, 0 when it failed.
  u32 Open(const char* name, u32 port = 1) {
    u32 h = 0;
    EXPECT_EQ(M().ObrOpenApp(port, name, &h), 0u) << name;
    return h;
  }
  // The list that ObrEnumApp gives, as one string with its NULs.
  std::string AppList(u32 port = 1) {
    u32 length = 0;
    EXPECT_EQ(M().ObrEnumApp(port, nullptr, &length), 0u);
    std::string out(length, '\xEE');
    EXPECT_EQ(M().ObrEnumApp(port, out.data(), &length), 0u);
    return out;
  }
  std::string FileList(u32 hApp) { return FileListOf(M(), hApp); }
  // The standing answer of slot 27 for every file: this size and these driver rights.
  void FileInfo(u32 size, u32 readRight = DRV_RIGHT_ANYONE, u32 writeRight = DRV_RIGHT_ANYONE) {
    D().Set(27, Reply::Record(Attr(size, readRight, writeRight)));
  }
  static DrvFileAttr Attr(u32 size, u32 readRight = DRV_RIGHT_ANYONE,
                          u32 writeRight = DRV_RIGHT_ANYONE) {
    DrvFileAttr a;
    std::memset(&a, 0, sizeof a);
    a.m_u4FileSize = size;
    a.m_u4ReadRights = readRight;
    a.m_u4WriteRights = writeRight;
    return a;
  }
  static std::vector<u8> Pattern(u32 size, u8 seed = 1) {
    std::vector<u8> v(size);
    for (u32 i = 0; i < size; ++i) v[i] = static_cast<u8>(seed + i * 7);
    return v;
  }

  FreshLibrary lib_;
};

}  // namespace obr::test
