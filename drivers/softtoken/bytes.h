// Byte buffers that wipe themselves, a wipe the compiler cannot drop, a comparison whose time
// does not depend on where the inputs differ, and the little-endian record codec of the store.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace obr::softtoken {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Overwrites memory through a volatile pointer, so that the stores survive optimisation even when
// the memory is released right after.
void Wipe(void* data, std::size_t length);

// True when both ranges hold the same bytes; reads every byte whatever the outcome.
bool ConstantTimeEqual(const u8* a, const u8* b, std::size_t length);

// Allocator that wipes every block before handing it back, so that secrets held in a buffer
// (token file images, keys, file contents) leave no copy behind when the buffer grows or dies.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) {
    Wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const WipingAllocator<U>&) const { return false; }
};

using Bytes = std::vector<u8, WipingAllocator<u8>>;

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
