// The configuration file's layout in one place: the header, the item records of the deciphered
// block and the plain item's head. The library's reader and writer and `obr cfg` (which includes
// this header; it is inline code only) all go through these functions.
//
//   offset 0    4  reserved (zero in files the library writes; never read)
//   offset 4    4  L: enciphered length, little-endian
//   offset 8    1  P: padding count
//   offset 9    L  the enciphered block: records of ID (2), n (2), n bytes, big-endian
//   offset 9+L     plain item: ID (2), N (2), N bytes, little-endian
#pragma once
#include <cstddef>

#include "base/byte_order.h"
#include "base/types.h"

namespace obr {

// Reserved word, block length L, padding count P.
inline constexpr u32 kCfgHeaderBytes = 9;
inline constexpr u32 kCfgLengthOffset = 4;
inline constexpr u32 kCfgPaddingOffset = 8;
// ID and length of a record, or of the plain item.
inline constexpr u32 kCfgRecordHead = 4;
inline constexpr u32 kCfgMaxValue = 0xFFFF;

struct CfgHeader {
  u32 cipherLen;  // L
  u8 padding;     // P
};

// Reads L and P from the first kCfgHeaderBytes bytes of a file.
inline CfgHeader LoadCfgHeader(const u8* file) {
  return {LoadLe32(file + kCfgLengthOffset), file[kCfgPaddingOffset]};
}

// Writes L and P; the reserved word is left as it is.
inline void StoreCfgHeader(u8* file, const CfgHeader& header) {
  StoreLe32(file + kCfgLengthOffset, header.cipherLen);
  file[kCfgPaddingOffset] = header.padding;
}

struct CfgPlainHead {
  u16 id;
  u16 length;  // N
};

// The plain item's head from the `available` bytes behind the block; bytes the file does not
// supply read as zero.
inline CfgPlainHead LoadCfgPlainHead(const u8* behind, std::size_t available) {
  u8 head[kCfgRecordHead] = {};
  for (std::size_t i = 0; i < kCfgRecordHead && i < available; ++i) head[i] = behind[i];
  return {LoadLe16(head), LoadLe16(head + 2)};
}

inline void StoreCfgPlainHead(u8* out, const CfgPlainHead& head) {
  StoreLe16(out, head.id);
  StoreLe16(out + 2, head.length);
}

struct CfgRecord {
  u16 id;
  const u8* value;
  u32 length;
};

// Walks the records of a block in file order. Next() is false at the end and at a record that
// is not whole (its head or its value runs past the block); Whole() tells the two apart.
class CfgRecordReader {
 public:
  CfgRecordReader(const u8* block, std::size_t length) : block_(block), length_(length) {}

  bool Next(CfgRecord& record) {
    if (at_ >= length_ || length_ - at_ < kCfgRecordHead) return false;
    const u32 n = LoadBe16(block_ + at_ + 2);
    if (n > length_ - at_ - kCfgRecordHead) return false;
    record = {LoadBe16(block_ + at_), block_ + at_ + kCfgRecordHead, n};
    at_ += kCfgRecordHead + n;
    return true;
  }
  // True once Next() has walked to exactly the end of the block.
  bool AtEnd() const { return at_ == length_; }

 private:
  const u8* block_;
  std::size_t length_;
  std::size_t at_ = 0;
};

// True when the bytes are whole records: every head and every value lies inside.
inline bool CfgRecordsWhole(const u8* block, std::size_t length) {
  CfgRecordReader reader(block, length);
  CfgRecord record;
  while (reader.Next(record)) {
  }
  return reader.AtEnd();
}

// The first record with the ID.
inline bool FindCfgRecord(const u8* block, std::size_t length, u16 id, CfgRecord& found) {
  CfgRecordReader reader(block, length);
  CfgRecord record;
  while (reader.Next(record)) {
    if (record.id == id) {
      found = record;
      return true;
    }
  }
  return false;
}

// Writes one record's head (the value follows it).
inline void StoreCfgRecordHead(u8* out, u16 id, u16 length) {
  StoreBe16(out, id);
  StoreBe16(out + 2, length);
}

}  // namespace obr
