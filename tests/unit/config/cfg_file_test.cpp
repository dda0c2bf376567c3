// The configuration file through its table: opening (well-formed, short and malformed files),
// reading items within the caller's capacity, the file layout the writer produces, the write
// order, and the system-directory fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cfg_files.h"
#include "base/alloc_fault.h"
#include "platform/platform.h"

namespace obr::cfgtest {
namespace {

const ObrCfgFunctionList& T() { return Table(); }

// A helper that returns a value cannot use ASSERT, so a failed read is recorded and an empty
// result goes on to the caller's comparison.
Bytes ReadBack(const std::u16string& path) {
  Bytes bytes;
  EXPECT_TRUE(test::ReadFileBytes(path, bytes));
  return bytes;
}

// Asks for the length with a null buffer, then reads into a buffer of that size. A failure gives
// empty bytes just as an empty value does, so a caller that must tell them apart passes rc.
Bytes Data(OBR_CFG_HANDLE h, u32 which, u32* rc = nullptr) {
  u32 length = 0;
  u32 r = T().ObrCfgGetData(h, nullptr, &length, which);
  Bytes out(length);
  if (r == 0) r = T().ObrCfgGetData(h, out.data(), &length, which);
  if (rc) *rc = r;
  out.resize(r == 0 ? length : 0);
  return out;
}

TEST(CfgTable, GetterFillsTheEightMembers) {
  EXPECT_EQ(ObrGetCFGFunctionList(nullptr), RC_BAD_ARGUMENT);
  ObrCfgFunctionList t;
  // The 0xEE fill makes sure that the 1 and the 0 expected below were written by the getter and
  // were not there by chance.
  std::memset(&t, 0xEE, sizeof t);
  ASSERT_EQ(ObrGetCFGFunctionList(&t), RC_OK);
  EXPECT_EQ(t.version, 1u);
  EXPECT_EQ(t.reserved, 0u);
  EXPECT_TRUE(t.ObrCfgOpen && t.ObrCfgGetItem && t.ObrCfgGetItemRaw && t.ObrCfgClose &&
              t.ObrCfgGetData && t.ObrCfgSetData);
}

TEST(CfgOpen, AcceptsShortFilesAndRefusesMalformedOnes) {
  const Bytes good = Records({{0x0008, Le32(3)}, {0x8004, Wide(u"log")}});
  const Bytes image = FileImage(good);
  auto patched = [&](std::size_t at, std::initializer_list<u8> bytes) {
    Bytes b = image;
    std::size_t i = at;
    for (u8 v : bytes) b[i++] = v;
    return b;
  };
  auto remainder = [&] {
    // L = 12: one whole cipher block of records, then 4 bytes that are no block.
    Bytes b = FileImage(Records({{0x0008, Le32(3)}}));
    b[4] = 12;
    b.insert(b.end(), 4, 0);
    return b;
  };
  auto concat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Bytes cutValue = {'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* why;
    Bytes file;
    u32 open;
    u32 item8;          // ObrCfgGetItem(8) after a successful open
    Bytes plain = {};   // the plain item's value after a successful open
  } cases[] = {
      {"zero-length file: a handle without a block", {}, RC_OK, RC_INVALID_HANDLE},
      {"four bytes: no block length to read", {1, 2, 3, 4}, RC_OK, RC_INVALID_HANDLE},
      {"header cut after the block length", Bytes(image.begin(), image.begin() + 8), RC_BAD_DATA, 0},
      {"L one block larger than the file", patched(4, {32}), RC_BAD_DATA, 0},
      {"L of 0xFFFFFFFF", patched(4, {0xFF, 0xFF, 0xFF, 0xFF}), RC_BAD_DATA, 0},
      {"P larger than the deciphered length", {0, 0, 0, 0, 0, 0, 0, 0, 1}, RC_BAD_DATA, 0},
      {"P of 8: never a whole block of padding", patched(8, {8}), RC_BAD_DATA, 0},
      {"a record runs past the end of the block",
       FileImage({0x00, 0x08, 0x00, 0x09, 1, 2, 3, 4}), RC_BAD_DATA, 0},
      {"a record header cut by the end of the block",
       FileImage({0x00, 0x08, 0x00, 0x01, 5, 0x00, 0x0B}), RC_BAD_DATA, 0},
      {"plain value longer than the file: the block stays, missing bytes read as zero",
       FileImage(good, {0x07, 0x80, 0x10, 0x00, 'a'}), RC_OK, RC_OK, cutValue},
      {"plain item cut inside its length", FileImage(good, {0x07, 0x80, 0x02}), RC_OK, RC_OK,
       {0, 0}},
      {"plain item cut to its ID: the length reads as zero", FileImage(good, {0x07, 0x80}), RC_OK,
       RC_OK},
      {"an empty block", FileImage({}), RC_OK, RC_NOT_FOUND},
      {"L not a multiple of 8: the remainder is ignored", remainder(), RC_OK, RC_OK},
      {"well-formed file with a plain item", concat(image, PlainItem(0x8007, Wide(u"x"))), RC_OK,
       RC_OK, Wide(u"x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TempDir dir("cfg");
    OBR_CFG_HANDLE h = 0xA5A5A5A5u;
    const u32 rc = OpenBytes(dir, c.file, &h);
    EXPECT_EQ(rc, c.open);
    if (rc != RC_OK) {
      EXPECT_EQ(h, 0xA5A5A5A5u) << "nothing stored on failure";
      continue;
    }
    u8 buf[8];
    u32 len = sizeof buf;
    EXPECT_EQ(T().ObrCfgGetItem(h, 0x0008, buf, &len), c.item8);
    if (c.item8 == RC_OK) {
      EXPECT_EQ(Data(h, OBR_CFG_PLAIN), c.plain);
    }
    EXPECT_EQ(T().ObrCfgClose(h), RC_OK);
  }
}

// A file too short for a header opens, but its handle has no block, and that is a different state
// from a block without records. The first answers RC_INVALID_HANDLE to each read, the second
// RC_NOT_FOUND, as the "an empty block" case above shows.
TEST(CfgOpen, ZeroLengthFileFailsEveryGetWithInvalidHandle) {
  test::TempDir dir("cfg");
  OBR_CFG_HANDLE h = 0;
  ASSERT_EQ(OpenBytes(dir, {}, &h), RC_OK);
  u8 buf[16];
  struct Case {
    const char* why;
    std::function<u32(u32*)> get;
  } cases[] = {
      {"item", [&](u32* n) { return T().ObrCfgGetItem(h, 0x0008, buf, n); }},
      {"item, null buffer", [&](u32* n) { return T().ObrCfgGetItem(h, 0x0008, nullptr, n); }},
      {"raw item", [&](u32* n) { return T().ObrCfgGetItemRaw(h, 0x8007, buf, n); }},
      {"block", [&](u32* n) { return T().ObrCfgGetData(h, buf, n, OBR_CFG_BLOCK); }},
      {"plain item", [&](u32* n) { return T().ObrCfgGetData(h, buf, n, OBR_CFG_PLAIN); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Set again for each case because the reads use the length for output too.
    u32 n = sizeof buf;
    EXPECT_EQ(c.get(&n), RC_INVALID_HANDLE) << "no block is not the same as no item";
  }
  T().ObrCfgClose(h);
}

// The handle variable starts at 7 and must still be 7 after the three refusals. A missing file has
// its own code, while a null path or null handle pointer answers RC_INVALID_HANDLE. Opening for
// reading must not create the file either.
TEST(CfgOpen, ArgumentsAndMissingFiles) {
  test::TempDir dir("cfg");
  OBR_CFG_HANDLE h = 7;
  const std::u16string missing = dir.File(u"absent.bin");
  EXPECT_EQ(T().ObrCfgOpen(W(missing), OBR_CFG_MODE_READ, &h), RC_FILE_OPEN_FAILED);
  EXPECT_EQ(T().ObrCfgOpen(nullptr, OBR_CFG_MODE_READ, &h), RC_INVALID_HANDLE);
  EXPECT_EQ(T().ObrCfgOpen(W(missing), OBR_CFG_MODE_READ, nullptr), RC_INVALID_HANDLE);
  EXPECT_EQ(h, 7u);
  EXPECT_FALSE(test::FileExists(missing));
}

// Item converts wide text to the ANSI form, Raw hands out the stored UTF-16LE bytes.
enum class Get { Item, Raw };

TEST(CfgGetItem, ReadsWithinTheCallersCapacity) {
  test::TempDir dir("cfg");
  const Bytes block = Records({{0x8004, Wide(u"ABCDEF")},
                               {0x0008, {0x04, 0x03, 0x02, 0x01}},
                               {0x8005, {'A', 0, 'B'}},
                               {0x0010, {}},
                               {0x0008, Le32(9)}});
  OBR_CFG_HANDLE h = 0;
  ASSERT_EQ(OpenBytes(dir, FileImage(block, PlainItem(0x8007, Wide(u"PLAIN"))), &h), RC_OK);
  const int kNull = -1;
  struct Case {
    Get get;
    u32 id;
    int capacity;  // kNull: null buffer
    u32 rc;
    u32 length;
    Bytes value;
    const char* why;
  } cases[] = {
      {Get::Item, 0x8004, 6, RC_OK, 6, {'A', 'B', 'C', 'D', 'E', 'F'}, "six ASCII characters"},
      {Get::Item, 0x8004, kNull, RC_OK, 6, {}, "null buffer: the length of the converted text"},
      {Get::Raw, 0x8004, kNull, RC_OK, 12, {}, "raw, null buffer"},
      {Get::Raw, 0x8004, 12, RC_OK, 12, Wide(u"ABCDEF"), "raw: the UTF-16LE bytes"},
      {Get::Item, 0x8004, 100, RC_OK, 6, {'A', 'B', 'C', 'D', 'E', 'F'},
       "room to spare: the bytes written"},
      {Get::Item, 0x8004, 5, RC_BUFFER_TOO_SMALL, 6, {},
       "text one byte longer than the buffer: the length it needs"},
      {Get::Raw, 0x8004, 11, RC_BUFFER_TOO_SMALL, 12, {}, "raw one byte short"},
      {Get::Item, 0x0008, 4, RC_OK, 4, {0x04, 0x03, 0x02, 0x01}, "raw bytes; the first record wins"},
      {Get::Item, 0x0008, 3, RC_BUFFER_TOO_SMALL, 4, {}, "number one byte short"},
      {Get::Item, 0x10008, 4, RC_OK, 4, {0x04, 0x03, 0x02, 0x01}, "only the low 16 bits count"},
      {Get::Raw, 0x0008, 4, RC_BAD_ARGUMENT, 4, {}, "the raw read is for wide items only"},
      {Get::Item, 0x8005, 8, RC_OK, 1, {'A'}, "an odd last byte is not a unit"},
      {Get::Item, 0x0010, 0, RC_OK, 0, {}, "an empty value fits no room"},
      {Get::Item, 0x8007, 64, RC_NOT_FOUND, 64, {}, "the item read never looks at the plain item"},
      {Get::Raw, 0x8007, 64, RC_OK, 10, Wide(u"PLAIN"), "the raw read falls back to it"},
      {Get::Raw, 0x8007, 9, RC_BUFFER_TOO_SMALL, 10, {}, "the plain value is bounded too"},
      {Get::Item, 0x1234, 64, RC_NOT_FOUND, 64, {}, "absent item"},
      {Get::Raw, 0x9234, 64, RC_NOT_FOUND, 64, {}, "absent wide item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    u8 buf[128];
    std::memset(buf, 0xEE, sizeof buf);
    u32 length = c.capacity == kNull ? 0xDEADu : static_cast<u32>(c.capacity);
    u8* out = c.capacity == kNull ? nullptr : buf;
    const u32 rc = c.get == Get::Item ? T().ObrCfgGetItem(h, c.id, out, &length)
                                      : T().ObrCfgGetItemRaw(h, c.id, out, &length);
    ASSERT_EQ(rc, c.rc);
    EXPECT_EQ(length, c.length);
    if (rc == RC_OK && out) {
      EXPECT_EQ(Bytes(buf, buf + length), c.value);
    }
    const std::size_t untouched = rc == RC_OK ? length : (c.capacity > 0 ? c.capacity : 0);
    for (std::size_t i = untouched; out && i < sizeof buf; ++i) {
      ASSERT_EQ(buf[i], 0xEE) << "byte " << i << " written beyond what was reported";
    }
  }
  T().ObrCfgClose(h);
}

TEST(CfgGetItem, TextBeyondAsciiIsToldAndBoundedByItsConvertedLength) {
  // In UTF-8 (the Linux ANSI form) these two units need five bytes, more than n/2 = 2.
  const std::u16string text = u"\u00E9\u4E2D";
  char expected[16];
  const std::size_t n = platform::Utf16ToAnsi(text.data(), text.size(), expected, sizeof expected);
  ASSERT_NE(n, platform::npos);
  test::TempDir dir("cfg");
  OBR_CFG_HANDLE h = 0;
  ASSERT_EQ(OpenBytes(dir, FileImage(Records({{0x8005, Wide(text)}})), &h), RC_OK);
  // Size, then read: the size told is that of the converted text, not the 4 stored bytes, so a
  // caller that allocates what it is told gets the text.
  u32 length = 0;
  ASSERT_EQ(T().ObrCfgGetItem(h, 0x8005, nullptr, &length), RC_OK);
  EXPECT_EQ(length, n);
  char buf[16];
  ASSERT_EQ(T().ObrCfgGetItem(h, 0x8005, reinterpret_cast<u8*>(buf), &length), RC_OK);
  EXPECT_EQ(std::string(buf, length), std::string(expected, n));
  length = static_cast<u32>(n - 1);
  EXPECT_EQ(T().ObrCfgGetItem(h, 0x8005, reinterpret_cast<u8*>(buf), &length),
            RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, n) << "a buffer too small is told the size it needs";
  T().ObrCfgClose(h);
}

TEST(CfgHandle, ClosedAndMadeUpHandlesAreRefused) {
  test::TempDir dir("cfg");
  OBR_CFG_HANDLE h = 0, other = 0;
  ASSERT_EQ(OpenBytes(dir, FileImage(MandatoryRecords()), &h), RC_OK);
  // The second file has its own name in the same directory, so both handles are open at once and
  // can be compared before one is closed.
  ASSERT_EQ(OpenBytes(dir, FileImage(MandatoryRecords()), &other, u"second.bin"), RC_OK);
  EXPECT_NE(h, other);
  ASSERT_EQ(T().ObrCfgClose(other), RC_OK);
  u8 buf[8];
  u32 n = sizeof buf;
  // A closed handle must be refused just like one that was never given out, by the close call as
  // well. Meanwhile h stays open, so the checks after the loop can show that a null length or null
  // data is refused on a good handle, and that it still closes normally.
  struct Case {
    OBR_CFG_HANDLE handle;
    const char* why;
  } cases[] = {{0, "null handle"}, {other, "closed handle"}, {0x7E57AB1Eu, "made-up handle"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(T().ObrCfgGetItem(c.handle, 8, buf, &n), RC_INVALID_HANDLE);
    EXPECT_EQ(T().ObrCfgGetItemRaw(c.handle, 0x8004, buf, &n), RC_INVALID_HANDLE);
    EXPECT_EQ(T().ObrCfgGetData(c.handle, buf, &n, 0), RC_INVALID_HANDLE);
    EXPECT_EQ(T().ObrCfgSetData(c.handle, buf, 0, 0), RC_INVALID_HANDLE);
    EXPECT_EQ(T().ObrCfgClose(c.handle), RC_INVALID_HANDLE);
  }
  EXPECT_EQ(T().ObrCfgGetItem(h, 8, buf, nullptr), RC_INVALID_HANDLE) << "null length";
  EXPECT_EQ(T().ObrCfgGetItemRaw(h, 0x8004, buf, nullptr), RC_INVALID_HANDLE);
  EXPECT_EQ(T().ObrCfgGetData(h, buf, nullptr, 0), RC_INVALID_HANDLE);
  EXPECT_EQ(T().ObrCfgSetData(h, nullptr, 0, 0), RC_INVALID_HANDLE) << "null data";
  EXPECT_EQ(T().ObrCfgClose(h), RC_OK) << "the open handle still works";
}

TEST(CfgSetData, WritesTheLayoutBitForBit) {
  struct Case {
    std::size_t size;  // bytes of records
    u32 l;
    u8 p;
    const char* why;
  } cases[] = {
      {0, 0, 0, "no records"},          {4, 8, 4, "one empty record"},
      {8, 8, 0, "one whole block"},     {16, 16, 0, "16 bytes: no padding"},
      {17, 24, 7, "17 bytes: seven bytes of 0x07"}, {23, 24, 1, "one byte short of a block"},
      {24, 24, 0, "three whole blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes block;
    if (c.size > 0) {
      Bytes value(c.size - 4);
      for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<u8>(0x30 + i);
      block = Records({{0x0042, value}});
    }
    test::TempDir dir("cfg");
    const std::u16string path = dir.File(u"TovikCFG.bin");
    OBR_CFG_HANDLE h = 0;
    ASSERT_EQ(T().ObrCfgOpen(W(path), OBR_CFG_MODE_WRITE, &h), RC_OK);
    const u8 none = 0;  // null data is refused even for no records
    ASSERT_EQ(T().ObrCfgSetData(h, block.empty() ? &none : block.data(),
                                static_cast<u32>(block.size()), 0),
              RC_OK);
    ASSERT_EQ(T().ObrCfgClose(h), RC_OK);

    const Bytes file = ReadBack(path);
    ASSERT_EQ(file, FileImage(block)) << "the writer follows the layout";
    ASSERT_EQ(file.size(), 9 + c.l);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes(4, 0)) << "reserved word is zero";
    EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), Le32(c.l));
    EXPECT_EQ(file[8], c.p);
    if (c.l > 0) {
      u8 last[8];
      DesCryptBlock(last, file.data() + 9 + c.l - 8, CfgKey().data(), 0x05);
      for (u8 i = 0; i < c.p; ++i) EXPECT_EQ(last[7 - i], c.p) << "padding byte " << int(i);
      for (std::size_t i = 0; i < 8u - c.p; ++i) EXPECT_EQ(last[i], block[c.l - 8 + i]);
    }
  }
}

TEST(CfgSetData, OrderOfWritesAlwaysLeavesAReadableFile) {
  const Bytes longBlock = Records({{0x0008, Le32(1)}, {0x8004, Wide(u"a long trace path")}});
  const Bytes shortBlock = Records({{0x0008, Le32(2)}});
  const Bytes plain = PlainItem(0x8007, Wide(u"CLASS"));
  const Bytes shortPlain = PlainItem(0x8007, Wide(u"C"));
  Bytes plainAndMore = plain;
  plainAndMore.insert(plainAndMore.end(), {0xE1, 0xE2, 0xE3});
  struct Op {
    u32 which;
    const Bytes* data;
  };
  auto zeros = [](std::size_t n) { return Bytes(n, 0); };
  auto concat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::vector<Op> ops;
    Bytes file;
    Bytes block, plainValue;
    const char* why;
  } cases[] = {
      {{{0, &shortBlock}, {1, &plain}}, FileImage(shortBlock, plain), shortBlock, Wide(u"CLASS"),
       "block, then plain item: the usual order"},
      {{{1, &plain}}, concat(zeros(9), plain), {}, Wide(u"CLASS"),
       "plain item without a block lands at offset 9"},
      {{{1, &plain}, {0, &shortBlock}}, FileImage(shortBlock, plain), shortBlock, Wide(u"CLASS"),
       "a block set after the plain item keeps the plain item behind it"},
      {{{0, &longBlock}, {0, &shortBlock}},
       concat(FileImage(shortBlock), zeros(FileImage(longBlock).size() - FileImage(shortBlock).size())),
       shortBlock, {}, "a shorter block leaves zeros, never a stale plain item"},
      {{{0, &shortBlock}, {1, &plainAndMore}}, FileImage(shortBlock, plainAndMore), shortBlock,
       Wide(u"CLASS"), "a length beyond 4 + N writes the bytes behind the value as well"},
      {{{1, &plainAndMore}, {0, &longBlock}}, FileImage(longBlock, plainAndMore), longBlock,
       Wide(u"CLASS"), "a block set later keeps them behind the plain item"},
      {{{0, &shortBlock}, {1, &plain}, {1, &shortPlain}},
       concat(FileImage(shortBlock, shortPlain), zeros(plain.size() - shortPlain.size())),
       shortBlock, Wide(u"C"), "a shorter plain item replaces the longer one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TempDir dir("cfg");
    const std::u16string path = dir.File(u"TovikCFG.bin");
    OBR_CFG_HANDLE h = 0;
    ASSERT_EQ(T().ObrCfgOpen(W(path), OBR_CFG_MODE_READ_WRITE, &h), RC_OK);
    for (const Op& op : c.ops) {
      ASSERT_EQ(T().ObrCfgSetData(h, op.data->data(), static_cast<u32>(op.data->size()), op.which),
                RC_OK);
    }
    ASSERT_EQ(T().ObrCfgClose(h), RC_OK);
    EXPECT_EQ(ReadBack(path), c.file);

    ASSERT_EQ(T().ObrCfgOpen(W(path), OBR_CFG_MODE_READ, &h), RC_OK);
    EXPECT_EQ(Data(h, OBR_CFG_BLOCK), c.block);
    EXPECT_EQ(Data(h, OBR_CFG_PLAIN), c.plainValue);
    T().ObrCfgClose(h);
  }
}

TEST(CfgSetData, ReadAfterWriteWithoutReopening) {
  const Bytes block = Records({{0x0008, Le32(5)}, {0x8004, Wide(u"path")}, {0x0011, {1, 2, 3}}});
  struct Case {
    u32 mode;
    const char* why;
  } cases[] = {{OBR_CFG_MODE_READ_WRITE, "read-write"},
               {OBR_CFG_MODE_WRITE, "write only: the handle's copies answer"},
               {9, "any other mode acts as read-write"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TempDir dir("cfg");
    const std::u16string path = dir.File(u"TovikCFG.bin");
    // The file starts with valid records, so that the first read below can prove that the open
    // emptied it.
    ASSERT_TRUE(test::WriteFileBytes(path, FileImage(MandatoryRecords())));
    OBR_CFG_HANDLE h = 0;
    ASSERT_EQ(T().ObrCfgOpen(W(path), c.mode, &h), RC_OK);
    u8 buf[16];
    u32 n = sizeof buf;
    EXPECT_EQ(T().ObrCfgGetItem(h, 0x0008, buf, &n), RC_INVALID_HANDLE)
        << "opening for writing empties the file: no block until one is set";
    ASSERT_EQ(T().ObrCfgSetData(h, block.data(), static_cast<u32>(block.size()), 0), RC_OK);
    // The records are 8 + 12 + 7 = 27 bytes, which the file stores as 32. The handle must give
    // back 27.
    EXPECT_EQ(Data(h, OBR_CFG_BLOCK), block) << "exactly the bytes set, without padding";
    n = sizeof buf;
    ASSERT_EQ(T().ObrCfgGetItem(h, 0x0011, buf, &n), RC_OK);
    EXPECT_EQ(Bytes(buf, buf + n), (Bytes{1, 2, 3}));
    const Bytes plain = PlainItem(0x8007, Wide(u"WND"));
    ASSERT_EQ(T().ObrCfgSetData(h, plain.data(), static_cast<u32>(plain.size()), 1), RC_OK);
    EXPECT_EQ(Data(h, OBR_CFG_PLAIN), Wide(u"WND"));
    n = sizeof buf;
    ASSERT_EQ(T().ObrCfgGetItemRaw(h, 0x8007, buf, &n), RC_OK);
    EXPECT_EQ(Bytes(buf, buf + n), Wide(u"WND"));
    T().ObrCfgClose(h);
    EXPECT_EQ(ReadBack(path), FileImage(block, plain));
  }
}

// Each refusal must leave both the handle and the file as they were. A malformed block gives
// RC_BAD_DATA, a malformed plain item RC_BAD_ARGUMENT, and a handle opened for reading
// RC_FILE_OPEN_FAILED even when the data is good.
TEST(CfgSetData, RefusesWhatItCannotWriteSoundly) {
  const Bytes block = MandatoryRecords();
  // The header announces four value bytes, but only two follow.
  const Bytes cutRecord = {0x00, 0x08, 0x00, 0x04, 1, 2};
  const Bytes shortPlain = {0x07, 0x80, 0x05, 0x00, 'a', 'b'};  // says 5 value bytes, holds 2
  struct Case {
    u32 mode;
    u32 which;
    Bytes data;
    u32 rc;
    const char* why;
  } cases[] = {
      {OBR_CFG_MODE_READ_WRITE, 0, cutRecord, RC_BAD_DATA, "records that are not whole"},
      {OBR_CFG_MODE_READ_WRITE, 0, {0x00}, RC_BAD_DATA, "one byte is no record"},
      {OBR_CFG_MODE_READ_WRITE, 1, {0x07, 0x80, 0x00}, RC_BAD_ARGUMENT, "plain item without its length"},
      {OBR_CFG_MODE_READ_WRITE, 1, shortPlain, RC_BAD_ARGUMENT, "plain value shorter than it says"},
      {OBR_CFG_MODE_READ, 0, block, RC_FILE_OPEN_FAILED, "a handle opened for reading"},
      {OBR_CFG_MODE_READ, 1, PlainItem(0x8007, {}), RC_FILE_OPEN_FAILED, "the same, plain item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TempDir dir("cfg");
    const std::u16string path = dir.File(u"TovikCFG.bin");
    const Bytes before = FileImage(block);
    ASSERT_TRUE(test::WriteFileBytes(path, before));
    OBR_CFG_HANDLE h = 0;
    ASSERT_EQ(T().ObrCfgOpen(W(path), c.mode, &h), RC_OK);
    // Opening for writing has emptied the file, so the block is set again; a reading handle
    // already has it from the file. Either way the refused call starts with the same block in the
    // handle and the same bytes on disk.
    if (c.mode != OBR_CFG_MODE_READ) {
      ASSERT_EQ(T().ObrCfgSetData(h, block.data(), static_cast<u32>(block.size()), 0), RC_OK);
    }
    EXPECT_EQ(T().ObrCfgSetData(h, c.data.data(), static_cast<u32>(c.data.size()), c.which), c.rc);
    EXPECT_EQ(Data(h, OBR_CFG_BLOCK), block) << "the handle keeps what it had";
    EXPECT_EQ(Data(h, OBR_CFG_PLAIN), Bytes{});
    // The file is compared only after the close, so that anything the close might write is covered
    // too.
    T().ObrCfgClose(h);
    EXPECT_EQ(ReadBack(path), before) << "the file keeps what it had";
  }
}

TEST(CfgOpen, FallsBackToTheSystemDirectoryForReadingOnly) {
  // The two files differ only in the text of item 0x8004, which tells which of them was opened.
  const Bytes moduleFile = FileImage(Records({{0x8004, Wide(u"module")}}));
  const Bytes systemFile = FileImage(Records({{0x8004, Wide(u"system")}}));
  struct Case {
    bool inModuleDir, inSystemDir, missingDir;
    u32 mode;
    u32 rc;
    const char* text;  // item 0x8004 read through the handle
    const char* why;
  } cases[] = {
      {false, true, false, OBR_CFG_MODE_READ, RC_OK, "system", "only the system directory has it"},
      {true, true, false, OBR_CFG_MODE_READ, RC_OK, "module", "the module's own file comes first"},
      {false, false, false, OBR_CFG_MODE_READ, RC_FILE_OPEN_FAILED, nullptr, "neither place"},
      {false, true, true, OBR_CFG_MODE_WRITE, RC_FILE_OPEN_FAILED, nullptr,
       "a write never falls back (it would empty the machine-wide file)"},
      {false, true, true, OBR_CFG_MODE_READ, RC_OK, "system", "a module directory that is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::TempDir moduleDir("cfgmod"), systemDir("cfgsys");
    SetCfgSystemDirectoryForTest(systemDir.Path().c_str());
    if (c.inModuleDir) {
      ASSERT_TRUE(test::WriteFileBytes(moduleDir.File(u"TovikCFG.bin"), moduleFile));
    }
    if (c.inSystemDir) {
      ASSERT_TRUE(test::WriteFileBytes(systemDir.File(u"TovikCFG.bin"), systemFile));
    }
    // The folder "gone" is not created, so an open for writing cannot make a new file there. It
    // has to fail, unless it wrongly turned to the system directory.
    const std::u16string path = c.missingDir ? moduleDir.File(u"gone") + platform::PathSeparator() +
                                                   u"TovikCFG.bin"
                                             : moduleDir.File(u"TovikCFG.bin");
    OBR_CFG_HANDLE h = 0;
    const u32 rc = T().ObrCfgOpen(W(path), c.mode, &h);
    // Taken back before the result is asserted, since a failed ASSERT leaves the test and would
    // carry the setting into later ones.
    SetCfgSystemDirectoryForTest(nullptr);
    ASSERT_EQ(rc, c.rc);
    // Checked even when the open failed: a write that fell back would have emptied this file while
    // opening it.
    if (c.inSystemDir) {
      Bytes now;
      ASSERT_TRUE(test::ReadFileBytes(systemDir.File(u"TovikCFG.bin"), now));
      EXPECT_EQ(now, systemFile) << "the system directory's file is never written";
    }
    // The failing cases have no handle to read from, and their text is null.
    if (rc != RC_OK) continue;
    char text[16];
    u32 n = sizeof text;
    ASSERT_EQ(T().ObrCfgGetItem(h, 0x8004, reinterpret_cast<u8*>(text), &n), RC_OK);
    EXPECT_EQ(std::string(text, n), c.text);
    T().ObrCfgClose(h);
  }
}

// The file name is what follows the last separator, but a separator at index 0 does not count as
// one. "dir/sub/TovikCFG.bin" therefore gives "SYS/TovikCFG.bin", while "/TovikCFG.bin" is
// appended whole and gives "SYS//TovikCFG.bin". In the last case the name alone has kPathUnits
// units, so the result cannot fit and the call must answer false.
TEST(CfgSystemDirPath, JoinsTheSystemDirectoryAndTheFileName) {
  const char16_t sep = platform::PathSeparator();
  const std::u16string sys = u"SYS";
  const std::u16string s(1, sep);
  struct Case {
    std::u16string path;
    bool ok;
    std::u16string expected;
    const char* why;
  } cases[] = {
      {u"dir" + s + u"sub" + s + u"TovikCFG.bin", true, sys + s + u"TovikCFG.bin", "last part"},
      {u"TovikCFG.bin", true, sys + s + u"TovikCFG.bin", "no separator: the whole path"},
      {s + u"TovikCFG.bin", true, sys + s + s + u"TovikCFG.bin",
       "a separator only at the first character: the whole path"},
      {u"dir" + s + std::u16string(kPathUnits, u'x'), false, u"", "the result would not fit"},
  };
  SetCfgSystemDirectoryForTest(sys.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    wchar16 out[kPathUnits];
    ASSERT_EQ(CfgSystemDirPath(c.path.c_str(), out), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::u16string(out), c.expected);
    }
  }
  // A null pointer removes the override, so the rest of the test sees the platform's real
  // directory.
  SetCfgSystemDirectoryForTest(nullptr);
  wchar16 out[kPathUnits];
  ASSERT_TRUE(CfgSystemDirPath(u"TovikCFG.bin", out));
  wchar16 system[kPathUnits];
  const std::size_t n = platform::SystemDirectory(system, kPathUnits);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::u16string(out), std::u16string(system, n) + s + u"TovikCFG.bin")
      << "without the hook: the platform's system directory";
}

// Runs the same open again and again, letting one more allocation succeed each time, until none
// fails. Every earlier round must report RC_INVALID_HANDLE and leave the handle variable alone.
// The file has a plain item as well, so reading that part is included.
TEST(CfgOpen, OutOfMemoryAtEveryAllocationIsReportedAndLeaksNothing) {
  test::TempDir dir("cfg");
  const std::u16string path = dir.File(u"TovikCFG.bin");
  ASSERT_TRUE(test::WriteFileBytes(path, FileImage(MandatoryRecords(), PlainItem(0x8007, Wide(u"W")))));
  bool succeeded = false;
  for (long k = 0; k < 16 && !succeeded; ++k) {
    SCOPED_TRACE(k);
    OBR_CFG_HANDLE h = 0x5A5A5A5Au;
    FailTaggedAllocAfter(k);
    const u32 rc = T().ObrCfgOpen(W(path), OBR_CFG_MODE_READ, &h);
    // Switched off before any check, so that the fault cannot hit allocations outside the open.
    ClearTaggedAllocFailure();
    if (rc == RC_OK) {
      succeeded = true;
      // The wide conversion allocates too.
      char text[16];
      u32 n = sizeof text;
      // Zero makes the very next allocation fail. The read then answers RC_INVALID_HANDLE although
      // the handle is open, so this code does not by itself mean a bad handle.
      FailTaggedAllocAfter(0);
      EXPECT_EQ(T().ObrCfgGetItem(h, 0x8821, reinterpret_cast<u8*>(text), &n), RC_INVALID_HANDLE);
      ClearTaggedAllocFailure();
      T().ObrCfgClose(h);
    } else {
      EXPECT_EQ(rc, RC_INVALID_HANDLE);
      EXPECT_EQ(h, 0x5A5A5A5Au);
    }
  }
  // Without this the test would also pass if all 16 rounds failed. If the open ever needs 16
  // allocations or more, the loop limit has to grow.
  EXPECT_TRUE(succeeded);
}

}  // namespace
}  // namespace obr::cfgtest
