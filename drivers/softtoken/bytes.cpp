/*
 * Writes and reads little-endian values and tagged records, and has helpers to zero and compare
 * buffers. A record is a 2-byte tag, a 4-byte length and the value. Writer appends to out_; Reader
 * advances p_ only after checking that enough bytes are left.
 */
#include "bytes.h"

namespace obr::softtoken {

void Wipe(void* data, std::size_t length) {
  volatile u8* p = static_cast<volatile u8*>(data);
  for (std::size_t i = 0; i < length; ++i) p[i] = 0;
#if defined(__GNUC__)
  // Tells the compiler the memory is used here, so the zeroing cannot be removed.
  __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

// Goes through all bytes without an early exit, so the time does not show where the first
// difference lies. Length 0 compares equal.
bool ConstantTimeEqual(const u8* a, const u8* b, std::size_t length) {
  volatile u8 diff = 0;
  for (std::size_t i = 0; i < length; ++i) diff = static_cast<u8>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

void Writer::U16(u16 v) {
  out_.push_back(static_cast<u8>(v));
  out_.push_back(static_cast<u8>(v >> 8));
}

void Writer::U32(u32 v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<u8>(v >> (8 * i)));
}

void Writer::U64(u64 v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<u8>(v >> (8 * i)));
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

// Writes a zero length to be filled in later and returns its offset, which stays valid as out_
// grows.
std::size_t Writer::Open(u16 tag) {
  U16(tag);
  std::size_t at = out_.size();
  U32(0);
  return at;
}

void Writer::Close(std::size_t opened) {
  // The 4 excludes the length field itself: opened at 2 with 16 bytes written, the value is 10
  // long. Close before writing whatever follows the record.
  u32 length = static_cast<u32>(out_.size() - opened - 4);
  for (int i = 0; i < 4; ++i) out_[opened + i] = static_cast<u8>(length >> (8 * i));
}

bool Reader::U8(u8& v) {
  if (!ok_ || Left() < 1) return Fail();
  v = *p_++;
  return true;
}

bool Reader::U16(u16& v) {
  if (!ok_ || Left() < 2) return Fail();
  v = static_cast<u16>(p_[0] | (p_[1] << 8));
  p_ += 2;
  return true;
}

bool Reader::U32(u32& v) {
  if (!ok_ || Left() < 4) return Fail();
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<u32>(p_[i]) << (8 * i);
  p_ += 4;
  return true;
}

bool Reader::U64(u64& v) {
  if (!ok_ || Left() < 8) return Fail();
  v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<u64>(p_[i]) << (8 * i);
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
  if (Left() < n) return Fail();
  // Points into the reader's input without copying, so it is valid only as long as that buffer.
  value = p_;
  length = n;
  p_ += n;
  return true;
}

}  // namespace obr::softtoken
