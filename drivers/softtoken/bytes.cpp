/*
 * Encodes and decodes the store's tagged records. Writer appends to a buffer owned by its caller,
 * with Open and Close bracketing a value of unknown length. Reader advances through memory it does
 * not own, so views from Record last only as long as that memory.
 */
#include "bytes.h"

#include <cstring>

#include "base/byte_order.h"

namespace obr::softtoken {

void Writer::U16(u16 v) {
  u8 b[2];
  StoreLe16(b, v);
  Raw(b, sizeof b);
}

void Writer::U32(u32 v) {
  u8 b[4];
  StoreLe32(b, v);
  Raw(b, sizeof b);
}

void Writer::U64(u64 v) {
  u8 b[8];
  StoreLe64(b, v);
  Raw(b, sizeof b);
}

void Writer::Raw(const void* data, std::size_t length) {
  const u8* p = static_cast<const u8*>(data);
  out_.insert(out_.end(), p, p + length);
}

void Writer::Record(u16 tag, const void* data, std::size_t length) {
  U16(tag);
  U32(static_cast<u32>(length));
  Raw(data, length);
}

void Writer::RecordU32(u16 tag, u32 v) {
  U16(tag);
  U32(4);
  U32(v);
}

void Writer::RecordU64(u16 tag, u64 v) {
  U16(tag);
  U32(8);
  U64(v);
}

// Returns an offset, not a pointer, because later appends may move the buffer.
std::size_t Writer::Open(u16 tag) {
  U16(tag);
  std::size_t at = out_.size();
  U32(0);
  return at;
}

void Writer::Close(std::size_t opened) {
  // The 4 is the length field itself: opened at 2, with the buffer now at 16, the value is 10
  // bytes.
  StoreLe32(out_.data() + opened, static_cast<u32>(out_.size() - opened - 4));
}

bool Reader::U8(u8& v) {
  if (!ok_ || Left() < 1) return Fail();
  v = *p_++;
  return true;
}

bool Reader::U16(u16& v) {
  if (!ok_ || Left() < 2) return Fail();
  v = LoadLe16(p_);
  p_ += 2;
  return true;
}

bool Reader::U32(u32& v) {
  if (!ok_ || Left() < 4) return Fail();
  v = LoadLe32(p_);
  p_ += 4;
  return true;
}

bool Reader::U64(u64& v) {
  if (!ok_ || Left() < 8) return Fail();
  v = LoadLe64(p_);
  p_ += 8;
  return true;
}

bool Reader::Raw(void* out, std::size_t length) {
  if (!ok_ || Left() < length) return Fail();
  std::memcpy(out, p_, length);
  p_ += length;
  return true;
}

bool Reader::Record(u16& tag, const u8*& value, std::size_t& length) {
  u32 n = 0;
  if (!U16(tag) || !U32(n)) return false;
  // The length comes from the data, so it is checked before a view is handed out.
  if (Left() < n) return Fail();
  value = p_;
  length = n;
  p_ += n;
  return true;
}

}  // namespace obr::softtoken
