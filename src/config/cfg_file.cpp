// The operations on a configuration file. Every length the file carries is checked against the
// file and against the block before it is used, so a damaged or hostile file is refused, never
// followed past a buffer; the format has no integrity check, so a damaged file may also read as
// other values. The layout is cfg_records.h's, the cipher cfg_cipher.h's, the handles
// cfg_handles.h's.
#include "config/cfg_file.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "base/byte_order.h"
#include "base/tagged_alloc.h"
#include "base/utf.h"
#include "config/cfg_cipher.h"
#include "config/cfg_handles.h"
#include "config/cfg_records.h"
#include "platform/platform.h"

namespace obr {

namespace {

constexpr const char* kTag = "ConfigAPI";
// Offsets and sizes are kept well inside a signed 32-bit file position (the C runtime's on
// Windows), whatever the caller asks to write.
constexpr u32 kMaxFileBytes = 0x7F000000u;

// Bytes from the tagging allocator, cleared, given back when the owner goes.
class TaggedBytes {
 public:
  TaggedBytes() = default;
  // At least one byte, so that an empty value still tells "allocated" from "failed".
  explicit TaggedBytes(std::size_t size)
      : data_(static_cast<u8*>(TaggedAlloc(size ? size : 1, kTag, __LINE__))) {
    if (data_) std::memset(data_, 0, size ? size : 1);
  }
  ~TaggedBytes() { TaggedFree(data_, kTag, __LINE__); }
  TaggedBytes(TaggedBytes&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  TaggedBytes& operator=(TaggedBytes&& other) noexcept {
    if (this != &other) {
      TaggedFree(data_, kTag, __LINE__);
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }
  TaggedBytes(const TaggedBytes&) = delete;
  TaggedBytes& operator=(const TaggedBytes&) = delete;

  bool ok() const { return data_ != nullptr; }
  u8* data() const { return data_; }

 private:
  u8* data_ = nullptr;
};

}  // namespace

struct CfgFile {
  std::FILE* file = nullptr;
  bool hasBlock = false;  // false for an empty file and for a handle opened for writing, until set
  TaggedBytes block;      // deciphered records, blockLen bytes (padding removed)
  u32 blockLen = 0;
  u32 cipherLen = 0;      // L: enciphered bytes in the file; the plain item starts at 9 + L
  u8 padding = 0;         // P
  bool hasPlain = false;
  u16 plainId = 0;
  u16 plainLen = 0;
  // The plain item as it stands behind the block: head, value and, when the caller wrote more,
  // the bytes after the value; plainBytes in all.
  TaggedBytes plain;
  u32 plainBytes = 0;
  u32 fileEnd = 0;  // bytes the file holds as far as this handle knows

  CfgFile(const CfgFile&) = delete;
  CfgFile& operator=(const CfgFile&) = delete;
  explicit CfgFile(std::FILE* f) : file(f) {}
  ~CfgFile() {
    if (file) std::fclose(file);
  }
  const u8* plainValue() const { return plain.data() + kCfgRecordHead; }
};

namespace {

// The record of one handle, from the tagging allocator.
struct CfgFileDeleter {
  void operator()(CfgFile* cfg) const {
    if (!cfg) return;
    cfg->~CfgFile();
    TaggedFree(cfg, kTag, __LINE__);
  }
};

class CfgFilePtr {
 public:
  CfgFilePtr() = default;
  explicit CfgFilePtr(CfgFile* cfg) : cfg_(cfg) {}
  ~CfgFilePtr() { CfgFileDeleter{}(cfg_); }
  CfgFilePtr(const CfgFilePtr&) = delete;
  CfgFilePtr& operator=(const CfgFilePtr&) = delete;
  CfgFile* get() const { return cfg_; }
  CfgFile* operator->() const { return cfg_; }
  CfgFile* release() { return std::exchange(cfg_, nullptr); }

 private:
  CfgFile* cfg_ = nullptr;
};

// Takes ownership of `f` also when memory is exhausted (the file is then closed).
CfgFilePtr NewCfgFile(std::FILE* f) {
  void* p = TaggedAlloc(sizeof(CfgFile), kTag, __LINE__);
  if (!p) {
    std::fclose(f);
    return CfgFilePtr();
  }
  return CfgFilePtr(new (p) CfgFile(f));
}

// Copies a value within the caller's capacity (the in/out length contract).
u32 CopyOut(const u8* value, u32 length, u8* buf, u32* pu4Len) {
  if (buf == nullptr) {
    *pu4Len = length;
    return RC_OK;
  }
  if (length > *pu4Len) {
    *pu4Len = length;
    return RC_BUFFER_TOO_SMALL;
  }
  if (length) std::memcpy(buf, value, length);
  *pu4Len = length;
  return RC_OK;
}

// ---- file access --------------------------------------------------------------------------------

// Reads up to `length` bytes; the count read, or npos when the position cannot be reached.
std::size_t ReadAt(std::FILE* f, u32 offset, u8* out, u32 length) {
  if (length == 0) return 0;
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return utf::npos;
  return std::fread(out, 1, length, f);
}

bool WriteAt(std::FILE* f, u32 offset, const u8* data, u32 length) {
  if (length == 0) return true;
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fwrite(data, 1, length, f) == length;
}

bool WriteZeros(std::FILE* f, u32 from, u32 to) {
  static const u8 zeros[256] = {};
  while (from < to) {
    const u32 n = to - from < sizeof zeros ? to - from : static_cast<u32>(sizeof zeros);
    if (!WriteAt(f, from, zeros, n)) return false;
    from += n;
  }
  return true;
}

// Gives the bytes before `offset` a defined value (zero) when the file is still shorter: a
// position beyond the end of a file is not guaranteed to read back as zero on every system.
bool FillGapBefore(CfgFile& cfg, u32 offset) {
  if (cfg.fileEnd >= offset) return true;
  if (!WriteZeros(cfg.file, cfg.fileEnd, offset)) return false;
  cfg.fileEnd = offset;
  return true;
}

// After a write that ends at `end`: zero what an earlier, longer write of this handle left
// behind (the file cannot be shortened through the C runtime), then push it to the system.
bool FinishWrite(CfgFile& cfg, u32 end) {
  if (cfg.fileEnd > end && !WriteZeros(cfg.file, end, cfg.fileEnd)) return false;
  if (end > cfg.fileEnd) cfg.fileEnd = end;
  return std::fflush(cfg.file) == 0;
}

// ---- opening ------------------------------------------------------------------------------------

// Reads the block and the plain item of a file opened for reading. 0, RC_BAD_DATA or
// RC_INVALID_HANDLE (memory).
u32 LoadContents(CfgFile& cfg) {
  std::FILE* f = cfg.file;
  if (std::fseek(f, 0, SEEK_END) != 0) return RC_BAD_DATA;
  const long end = std::ftell(f);
  if (end < 0 || static_cast<unsigned long>(end) > kMaxFileBytes) return RC_BAD_DATA;
  const u32 size = static_cast<u32>(end);
  cfg.fileEnd = size;
  // Nothing where the block length would be: a handle without a block, not an error.
  if (size <= kCfgLengthOffset) return RC_OK;
  if (size < kCfgHeaderBytes) return RC_BAD_DATA;

  u8 head[kCfgHeaderBytes];
  if (ReadAt(f, 0, head, sizeof head) != sizeof head) return RC_BAD_DATA;
  const CfgHeader header = LoadCfgHeader(head);
  // A block that is not whole in the file cannot be deciphered.
  if (header.cipherLen > size - kCfgHeaderBytes) return RC_BAD_DATA;
  // A remainder of L mod 8 bytes is not a whole cipher block and carries no records.
  const u32 whole = header.cipherLen / kCfgCipherBlock * kCfgCipherBlock;
  if (header.padding >= kCfgCipherBlock || header.padding > whole) return RC_BAD_DATA;

  TaggedBytes block(whole);
  {
    TaggedBytes cipher(whole);
    if (!cipher.ok() || !block.ok()) return RC_INVALID_HANDLE;
    if (ReadAt(f, kCfgHeaderBytes, cipher.data(), whole) != whole) return RC_BAD_DATA;
    DecipherCfgBlocks(cipher.data(), block.data(), whole);
  }
  const u32 blockLen = whole - header.padding;
  if (!CfgRecordsWhole(block.data(), blockLen)) return RC_BAD_DATA;

  // The plain item: whatever follows the block. Bytes the file does not supply, of its head or
  // of its value, read as zero.
  const u32 plainAt = kCfgHeaderBytes + header.cipherLen;
  const u32 rest = size - plainAt;
  CfgPlainHead plainHead{0, 0};
  TaggedBytes plain;
  if (rest > 0) {
    u8 behind[kCfgRecordHead] = {};
    const u32 want = rest < kCfgRecordHead ? rest : kCfgRecordHead;
    if (ReadAt(f, plainAt, behind, want) != want) return RC_BAD_DATA;
    plainHead = LoadCfgPlainHead(behind, want);
  }
  const bool hasPlain = plainHead.id != 0 || plainHead.length != 0;
  if (hasPlain) {
    plain = TaggedBytes(kCfgRecordHead + plainHead.length);
    if (!plain.ok()) return RC_INVALID_HANDLE;
    StoreCfgPlainHead(plain.data(), plainHead);
    const u32 inFile = rest > kCfgRecordHead ? rest - kCfgRecordHead : 0;
    const u32 want = inFile < plainHead.length ? inFile : plainHead.length;
    if (ReadAt(f, plainAt + kCfgRecordHead, plain.data() + kCfgRecordHead, want) != want) {
      return RC_BAD_DATA;
    }
  }

  cfg.hasBlock = true;
  cfg.block = std::move(block);
  cfg.blockLen = blockLen;
  cfg.cipherLen = header.cipherLen;
  cfg.padding = header.padding;
  cfg.hasPlain = hasPlain;
  cfg.plainId = plainHead.id;
  cfg.plainLen = plainHead.length;
  cfg.plain = std::move(plain);
  cfg.plainBytes = hasPlain ? kCfgRecordHead + plainHead.length : 0;
  return RC_OK;
}

std::size_t BoundedLength(const wchar16* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

bool IsSeparator(wchar16 c) { return c == platform::PathSeparator() || c == u'/'; }

// The test override of the system directory (empty: none).
wchar16 g_testSystemDir[kPathUnits];
std::atomic<bool> g_testSystemDirSet{false};

// ---- writing ------------------------------------------------------------------------------------

u32 SetBlock(CfgFile& cfg, const u8* data, u32 length) {
  if (!CfgRecordsWhole(data, length)) return RC_BAD_DATA;
  TaggedBytes copy(length);
  TaggedBytes cipher(length + kCfgCipherBlock);
  if (!copy.ok() || !cipher.ok()) return RC_INVALID_HANDLE;
  if (length) std::memcpy(copy.data(), data, length);
  u8 padding = 0;
  const u32 cipherLen = EncipherCfgRecords(copy.data(), length, cipher.data(), &padding);
  u8 head[kCfgHeaderBytes] = {};
  StoreCfgHeader(head, {cipherLen, padding});
  u32 end = kCfgHeaderBytes + cipherLen;
  bool ok = FillGapBefore(cfg, kCfgLengthOffset) &&
            WriteAt(cfg.file, kCfgLengthOffset, head + kCfgLengthOffset,
                    kCfgHeaderBytes - kCfgLengthOffset) &&
            WriteAt(cfg.file, kCfgHeaderBytes, cipher.data(), cipherLen);
  // Keep the plain item that the handle holds behind the block, where readers look for it.
  if (ok && cfg.hasPlain) {
    ok = WriteAt(cfg.file, end, cfg.plain.data(), cfg.plainBytes);
    end += cfg.plainBytes;
  }
  if (!(ok && FinishWrite(cfg, end))) return RC_FILE_OPEN_FAILED;
  cfg.block = std::move(copy);
  cfg.blockLen = length;
  cfg.cipherLen = cipherLen;
  cfg.padding = padding;
  cfg.hasBlock = true;
  return RC_OK;
}

// `data` holds the plain item's head and value and, when `length` says so, more bytes that go
// behind the value.
u32 SetPlain(CfgFile& cfg, const u8* data, u32 length) {
  if (length < kCfgRecordHead) return RC_BAD_ARGUMENT;
  const CfgPlainHead head = LoadCfgPlainHead(data, kCfgRecordHead);
  if (length - kCfgRecordHead < head.length) return RC_BAD_ARGUMENT;
  TaggedBytes copy(length);
  if (!copy.ok()) return RC_INVALID_HANDLE;
  std::memcpy(copy.data(), data, length);
  const u32 at = kCfgHeaderBytes + cfg.cipherLen;
  const bool ok = FillGapBefore(cfg, at) && WriteAt(cfg.file, at, data, length) &&
                  FinishWrite(cfg, at + length);
  if (!ok) return RC_FILE_OPEN_FAILED;
  cfg.plain = std::move(copy);
  cfg.plainBytes = length;
  cfg.plainId = head.id;
  cfg.plainLen = head.length;
  cfg.hasPlain = head.id != 0 || head.length != 0;
  return RC_OK;
}

// A wide value in the ANSI code page. The length told, with a null buffer as on a buffer too
// small, is that of the converted text, so a caller that allocates what it is told can read it.
u32 CopyOutAnsi(const u8* value, u32 length, u8* buf, u32* pu4Len) {
  // n bytes are n/2 UTF-16LE units (an odd last byte is not a unit).
  const u32 units = length / 2;
  if (units == 0) return CopyOut(value, 0, buf, pu4Len);
  const std::size_t room = utf::MaxUtf8Bytes(units);  // no code page needs more a unit
  TaggedBytes text(units * sizeof(wchar16));
  TaggedBytes ansi(room);
  if (!text.ok() || !ansi.ok()) return RC_INVALID_HANDLE;
  auto* wide = reinterpret_cast<wchar16*>(text.data());
  for (u32 i = 0; i < units; ++i) wide[i] = static_cast<wchar16>(LoadLe16(value + 2 * i));
  const std::size_t n =
      platform::Utf16ToAnsi(wide, units, reinterpret_cast<char*>(ansi.data()), room);
  // With that much room only text that cannot be converted fails (an unpaired surrogate).
  if (n == platform::npos) return RC_BAD_DATA;
  return CopyOut(ansi.data(), static_cast<u32>(n), buf, pu4Len);
}

}  // namespace

void SetCfgSystemDirectoryForTest(const wchar16* directory) {
  if (!directory) {
    g_testSystemDirSet.store(false, std::memory_order_release);
    return;
  }
  const std::size_t n = BoundedLength(directory, kPathUnits - 1);
  for (std::size_t i = 0; i < n; ++i) g_testSystemDir[i] = directory[i];
  g_testSystemDir[n] = 0;
  g_testSystemDirSet.store(true, std::memory_order_release);
}

bool CfgSystemDirPath(const wchar16* path, wchar16* out) {
  if (!path || !out) return false;
  out[0] = 0;
  std::size_t used = 0;
  if (g_testSystemDirSet.load(std::memory_order_acquire)) {
    used = BoundedLength(g_testSystemDir, kPathUnits - 1);
    for (std::size_t i = 0; i < used; ++i) out[i] = g_testSystemDir[i];
  } else {
    used = platform::SystemDirectory(out, kPathUnits);
  }
  if (used == 0) return false;

  // Paths longer than this cannot name a file on either platform.
  constexpr std::size_t kLongestPath = 32768;
  const std::size_t length = BoundedLength(path, kLongestPath);
  if (length == kLongestPath) return false;
  std::size_t nameStart = 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (IsSeparator(path[i])) nameStart = i + 1;
  }
  const std::size_t nameUnits = length - nameStart;
  if (used + 1 + nameUnits + 1 > kPathUnits) {
    out[0] = 0;
    return false;
  }
  out[used++] = platform::PathSeparator();
  for (std::size_t i = 0; i < nameUnits; ++i) out[used++] = path[nameStart + i];
  out[used] = 0;
  return true;
}

u32 OBR_API ObrCfgOpen(const OBR_WCHAR* pwszPath, u32 u4Mode, OBR_CFG_HANDLE* phCfg) {
  if (!pwszPath || !phCfg) return RC_INVALID_HANDLE;
  const wchar16* path = reinterpret_cast<const wchar16*>(pwszPath);
  // Writing and read-write both empty the file; only reading may fall back to the system
  // directory (a write that fell back would empty a machine-wide file nobody asked for).
  const bool reading = u4Mode == OBR_CFG_MODE_READ;
  const char* mode = reading ? "rb" : (u4Mode == OBR_CFG_MODE_WRITE ? "wb" : "w+b");
  std::FILE* f = platform::OpenFile(path, mode);
  if (!f && reading) {
    wchar16 fallback[kPathUnits];
    if (CfgSystemDirPath(path, fallback)) f = platform::OpenFile(fallback, mode);
  }
  if (!f) return RC_FILE_OPEN_FAILED;

  CfgFilePtr cfg = NewCfgFile(f);
  if (!cfg.get()) return RC_INVALID_HANDLE;
  if (reading) {
    if (u32 rc = LoadContents(*cfg.get())) return rc;
  }
  const OBR_CFG_HANDLE h = RegisterCfgFile(cfg.get());
  if (h == 0) return RC_INVALID_HANDLE;
  cfg.release();
  *phCfg = h;
  return RC_OK;
}

u32 OBR_API ObrCfgGetItem(OBR_CFG_HANDLE hCfg, u32 u4Id, u8* pu1Buf, u32* pu4Len) {
  CfgFile* cfg = FindCfgFile(hCfg);
  if (!cfg || !pu4Len || !cfg->hasBlock) return RC_INVALID_HANDLE;
  const u16 id = static_cast<u16>(u4Id);
  CfgRecord record;
  if (!FindCfgRecord(cfg->block.data(), cfg->blockLen, id, record)) return RC_NOT_FOUND;
  if (id & OBR_CFG_WIDE) return CopyOutAnsi(record.value, record.length, pu1Buf, pu4Len);
  return CopyOut(record.value, record.length, pu1Buf, pu4Len);
}

u32 OBR_API ObrCfgGetItemRaw(OBR_CFG_HANDLE hCfg, u32 u4Id, u8* pu1Buf, u32* pu4Len) {
  CfgFile* cfg = FindCfgFile(hCfg);
  if (!cfg || !pu4Len) return RC_INVALID_HANDLE;
  const u16 id = static_cast<u16>(u4Id);
  if (!(id & OBR_CFG_WIDE)) return RC_BAD_ARGUMENT;
  if (!cfg->hasBlock) return RC_INVALID_HANDLE;
  CfgRecord record;
  if (FindCfgRecord(cfg->block.data(), cfg->blockLen, id, record)) {
    return CopyOut(record.value, record.length, pu1Buf, pu4Len);
  }
  if (cfg->hasPlain && cfg->plainId == id) {
    return CopyOut(cfg->plainValue(), cfg->plainLen, pu1Buf, pu4Len);
  }
  return RC_NOT_FOUND;
}

u32 OBR_API ObrCfgClose(OBR_CFG_HANDLE hCfg) {
  CfgFilePtr cfg(UnregisterCfgFile(hCfg));
  if (!cfg.get()) return RC_INVALID_HANDLE;
  return RC_OK;
}

u32 OBR_API ObrCfgGetData(OBR_CFG_HANDLE hCfg, u8* pu1Buf, u32* pu4Len, u32 u4Which) {
  CfgFile* cfg = FindCfgFile(hCfg);
  if (!cfg || !pu4Len || !cfg->hasBlock) return RC_INVALID_HANDLE;
  if (u4Which == OBR_CFG_BLOCK) return CopyOut(cfg->block.data(), cfg->blockLen, pu1Buf, pu4Len);
  if (!cfg->hasPlain) return CopyOut(nullptr, 0, pu1Buf, pu4Len);
  return CopyOut(cfg->plainValue(), cfg->plainLen, pu1Buf, pu4Len);
}

u32 OBR_API ObrCfgSetData(OBR_CFG_HANDLE hCfg, const u8* pu1Data, u32 u4Len, u32 u4Which) {
  CfgFile* cfg = FindCfgFile(hCfg);
  if (!cfg || !pu1Data) return RC_INVALID_HANDLE;
  if (u4Len > kMaxFileBytes / 2) return RC_BAD_ARGUMENT;
  if (u4Which == OBR_CFG_BLOCK) return SetBlock(*cfg, pu1Data, u4Len);
  return SetPlain(*cfg, pu1Data, u4Len);
}

}  // namespace obr
