// The little-endian record codec of the store. Secrets and token images are held in the base
// layer's wiping buffer; its wipe and constant-time comparison are the ones the driver uses.
#pragma once
#include <cstddef>
#include <string>

#include "base/constant_time.h"
#include "base/secret.h"
#include "base/secure_wipe.h"
#include "base/types.h"

namespace obr::softtoken {

using Bytes = obr::SecretBytes;

// Appends little-endian integers and length-prefixed records to a buffer.
class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}
  void U8(u8 v) { out_.push_back(v); }
  void U16(u16 v);
  void U32(u32 v);
  void U64(u64 v);
  void Raw(const void* data, std::size_t length);
  // A record: 16-bit tag, 32-bit length, then the value.
  void Record(u16 tag, const void* data, std::size_t length);
  void RecordU32(u16 tag, u32 v);
  void RecordU64(u16 tag, u64 v);
  void RecordText(u16 tag, const std::string& text) { Record(tag, text.data(), text.size()); }
  // Opens a record whose value is written next; Close fills in its length.
  std::size_t Open(u16 tag);
  void Close(std::size_t opened);

 private:
  Bytes& out_;
};

// Reads what Writer wrote. Every read is bounds-checked; after the first failure the reader is
// spent and every later read fails too, so a parser can check once at the end of a step.
class Reader {
 public:
  Reader(const u8* data, std::size_t length) : p_(data), end_(data + length) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return p_ == end_; }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }
  bool U8(u8& v);
  bool U16(u16& v);
  bool U32(u32& v);
  bool U64(u64& v);
  bool Raw(void* out, std::size_t length);
  // The next record: its tag and a view of its value.
  bool Record(u16& tag, const u8*& value, std::size_t& length);

 private:
  bool Fail() { ok_ = false; p_ = end_; return false; }
  const u8* p_;
  const u8* end_;
  bool ok_ = true;
};

}  // namespace obr::softtoken
