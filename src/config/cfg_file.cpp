// The configuration file: an item block enciphered under two-key triple DES in ECB, and an
// optional plain item behind it. Every length the file carries is checked against the file and
// against the block before it is used, so a damaged or hostile file is refused, never followed
// past a buffer; the format has no integrity check, so a damaged file may also read as other
// values.
#include "config/cfg_file.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "crypto/des.h"
#include "base/tagged_alloc.h"
#include "platform/platform.h"

#ifndef OBR_CFG_KEY_HEX
#error "OBR_CFG_KEY_HEX comes from the build setting OBR_CFG_KEY"
#endif

namespace obr {

namespace {

constexpr const char* kTag = "ConfigAPI";
constexpr u8 kDesEncrypt2Key = 0x04;
constexpr u8 kDesDecrypt2Key = 0x05;
constexpr u32 kDesBlock = 8;
// Offsets and sizes are kept well inside a signed 32-bit file position (the C runtime's on
// Windows), whatever the caller asks to write.
constexpr u32 kMaxFileBytes = 0x7F000000u;

// ---- the key, parsed from the build setting at compile time ------------------------------------

struct CfgKey {
  u8 bytes[kCfgKeyBytes];
};

constexpr u8 HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<u8>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<u8>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<u8>(c - 'A' + 10);
  throw "the configuration-file key holds a character that is not a hexadecimal digit";
}

constexpr CfgKey ParseKey(const char* hex) {
  CfgKey key{};
  for (std::size_t i = 0; i < kCfgKeyBytes; ++i) {
    key.bytes[i] = static_cast<u8>(HexValue(hex[2 * i]) << 4 | HexValue(hex[2 * i + 1]));
  }
  return key;
}

static_assert(sizeof(OBR_CFG_KEY_HEX) == 2 * kCfgKeyBytes + 1,
              "the configuration-file key must be 32 hexadecimal digits");
constexpr CfgKey kKey = ParseKey(OBR_CFG_KEY_HEX);

// ---- handles ------------------------------------------------------------------------------------

struct CfgFile {
  std::FILE* file;
  bool hasBlock;     // false for an empty file and for a handle opened for writing, until set
  u8* block;         // deciphered records, blockLen bytes (padding removed)
  u32 blockLen;
  u32 cipherLen;     // L: enciphered bytes in the file; the plain item starts at 9 + L
  u8 padding;        // P
  bool hasPlain;
  u16 plainId;
  u16 plainLen;
  u8* plainValue;
  u32 fileEnd;       // bytes the file holds as far as this handle knows
};

// Handles are 32-bit values at the boundary; the registry turns them into records, so a closed
// or made-up handle is refused instead of followed. A handle value is not reused until the
// counter wraps. The registry has no destructor to run, so a late caller during process exit
// still finds it intact.
struct Slot {
  OBR_CFG_HANDLE handle;
  CfgFile* cfg;
};

// A lock that needs no construction or destruction at run time, so the registry is usable at
// any point of the process's life (the C runtime's mutex is not constant-initialised everywhere).
class SpinLock {
 public:
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_;
};

struct Registry {
  SpinLock lock;
  Slot* slots = nullptr;  // TaggedAlloc'd, `capacity` entries, the first `count` in use
  std::size_t count = 0;
  std::size_t capacity = 0;
  u32 last = 0;
};

constinit Registry g_handles;

Slot* FindSlot(OBR_CFG_HANDLE h) {
  for (std::size_t i = 0; i < g_handles.count; ++i) {
    if (g_handles.slots[i].handle == h) return &g_handles.slots[i];
  }
  return nullptr;
}

CfgFile* Find(OBR_CFG_HANDLE h) {
  if (h == 0) return nullptr;
  std::lock_guard<SpinLock> guard(g_handles.lock);
  Slot* slot = FindSlot(h);
  return slot ? slot->cfg : nullptr;
}

// 0 when memory is exhausted.
OBR_CFG_HANDLE Register(CfgFile* cfg) {
  std::lock_guard<SpinLock> guard(g_handles.lock);
  Registry& r = g_handles;
  if (r.count == r.capacity) {
    const std::size_t capacity = r.capacity ? r.capacity * 2 : 8;
    auto* slots = static_cast<Slot*>(TaggedAlloc(capacity * sizeof(Slot), kTag, __LINE__));
    if (!slots) return 0;
    for (std::size_t i = 0; i < r.count; ++i) slots[i] = r.slots[i];
    TaggedFree(r.slots, kTag, __LINE__);
    r.slots = slots;
    r.capacity = capacity;
  }
  OBR_CFG_HANDLE h;
  do {
    h = ++r.last;
  } while (h == 0 || FindSlot(h) != nullptr);
  r.slots[r.count++] = {h, cfg};
  return h;
}

CfgFile* Unregister(OBR_CFG_HANDLE h) {
  if (h == 0) return nullptr;
  std::lock_guard<SpinLock> guard(g_handles.lock);
  Slot* slot = FindSlot(h);
  if (!slot) return nullptr;
  CfgFile* cfg = slot->cfg;
  *slot = g_handles.slots[--g_handles.count];
  // Nothing stays allocated while no file is open (the library may be unloaded then).
  if (g_handles.count == 0) {
    TaggedFree(g_handles.slots, kTag, __LINE__);
    g_handles.slots = nullptr;
    g_handles.capacity = 0;
  }
  return cfg;
}

void FreeBytes(u8*& p) {
  TaggedFree(p, kTag, __LINE__);
  p = nullptr;
}

void FreeCfg(CfgFile* cfg) {
  if (!cfg) return;
  if (cfg->file) std::fclose(cfg->file);
  FreeBytes(cfg->block);
  FreeBytes(cfg->plainValue);
  TaggedFree(cfg, kTag, __LINE__);
}

// A buffer of `size` bytes (at least one), cleared; null when memory is exhausted.
u8* AllocBytes(std::size_t size) {
  void* p = TaggedAlloc(size ? size : 1, kTag, __LINE__);
  if (p) std::memset(p, 0, size ? size : 1);
  return static_cast<u8*>(p);
}

// ---- byte order ---------------------------------------------------------------------------------

u16 Be16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
u16 Le16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }

// ---- records ------------------------------------------------------------------------------------

// True when the bytes are whole records: every header and every value lies inside.
bool RecordsFit(const u8* block, u32 length) {
  u32 at = 0;
  while (at < length) {
    if (length - at < 4) return false;
    const u32 n = Be16(block + at + 2);
    if (n > length - at - 4) return false;
    at += 4 + n;
  }
  return true;
}

// The first record with the ID; the block has been checked by RecordsFit.
bool FindRecord(const CfgFile& cfg, u16 id, const u8** value, u32* length) {
  u32 at = 0;
  while (at + 4 <= cfg.blockLen) {
    const u32 n = Be16(cfg.block + at + 2);
    if (Be16(cfg.block + at) == id) {
      *value = cfg.block + at + 4;
      *length = n;
      return true;
    }
    at += 4 + n;
  }
  return false;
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

bool ReadAt(std::FILE* f, u32 offset, u8* out, u32 length) {
  if (length == 0) return true;
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, length, f) == length;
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

// ---- cipher -------------------------------------------------------------------------------------

void DecipherBlocks(const u8* in, u8* out, u32 length) {
  for (u32 at = 0; at + kDesBlock <= length; at += kDesBlock) {
    DesCryptBlock(out + at, in + at, kKey.bytes, kDesDecrypt2Key);
  }
}

// Enciphers `length` bytes into `out` (room for length + 8); returns the enciphered length and
// the padding count through `padding`.
u32 EncipherRecords(const u8* in, u32 length, u8* out, u8* padding) {
  const u32 whole = length / kDesBlock * kDesBlock;
  for (u32 at = 0; at < whole; at += kDesBlock) {
    DesCryptBlock(out + at, in + at, kKey.bytes, kDesEncrypt2Key);
  }
  const u32 rest = length - whole;
  if (rest == 0) {
    *padding = 0;
    return whole;
  }
  const u8 p = static_cast<u8>(kDesBlock - rest);
  u8 last[kDesBlock];
  std::memcpy(last, in + whole, rest);
  std::memset(last + rest, p, p);
  DesCryptBlock(out + whole, last, kKey.bytes, kDesEncrypt2Key);
  *padding = p;
  return whole + kDesBlock;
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
  if (size <= 4) return RC_OK;
  if (size < kCfgHeaderBytes) return RC_BAD_DATA;

  u8 header[5];
  if (!ReadAt(f, 4, header, sizeof header)) return RC_BAD_DATA;
  const u32 cipherLen = LoadLe32(header);
  const u8 padding = header[4];
  if (cipherLen > size - kCfgHeaderBytes) return RC_BAD_DATA;
  // A remainder of L mod 8 bytes is not a whole cipher block and carries no records.
  const u32 whole = cipherLen / kDesBlock * kDesBlock;
  if (padding >= kDesBlock || padding > whole) return RC_BAD_DATA;

  u8* cipher = AllocBytes(whole);
  u8* block = AllocBytes(whole);
  if (!cipher || !block) {
    FreeBytes(cipher);
    FreeBytes(block);
    return RC_INVALID_HANDLE;
  }
  const bool read = ReadAt(f, kCfgHeaderBytes, cipher, whole);
  if (read) DecipherBlocks(cipher, block, whole);
  FreeBytes(cipher);
  const u32 blockLen = whole - padding;
  if (!read || !RecordsFit(block, blockLen)) {
    FreeBytes(block);
    return RC_BAD_DATA;
  }

  // The plain item: whatever follows the block. Bytes the file does not supply read as zero,
  // but a value must lie wholly inside the file.
  const u32 plainAt = kCfgHeaderBytes + cipherLen;
  const u32 rest = size - plainAt;
  u16 plainId = 0, plainLen = 0;
  u8* plainValue = nullptr;
  if (rest > 0) {
    u8 head[4] = {};
    if (!ReadAt(f, plainAt, head, rest < 4 ? rest : 4)) {
      FreeBytes(block);
      return RC_BAD_DATA;
    }
    plainId = Le16(head);
    plainLen = Le16(head + 2);
    if (plainLen > 0 && (rest < 4 || rest - 4 < plainLen)) {
      FreeBytes(block);
      return RC_BAD_DATA;
    }
  }
  if (plainId != 0 || plainLen != 0) {
    plainValue = AllocBytes(plainLen);
    if (!plainValue) {
      FreeBytes(block);
      return RC_INVALID_HANDLE;
    }
    if (!ReadAt(f, plainAt + 4, plainValue, plainLen)) {
      FreeBytes(block);
      FreeBytes(plainValue);
      return RC_BAD_DATA;
    }
  }

  cfg.hasBlock = true;
  cfg.block = block;
  cfg.blockLen = blockLen;
  cfg.cipherLen = cipherLen;
  cfg.padding = padding;
  cfg.hasPlain = plainValue != nullptr;
  cfg.plainId = plainId;
  cfg.plainLen = plainLen;
  cfg.plainValue = plainValue;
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

}  // namespace

const u8* CfgFileKey() { return kKey.bytes; }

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

  auto* cfg = static_cast<CfgFile*>(TaggedAlloc(sizeof(CfgFile), kTag, __LINE__));
  if (!cfg) {
    std::fclose(f);
    return RC_INVALID_HANDLE;
  }
  std::memset(cfg, 0, sizeof *cfg);
  cfg->file = f;
  if (reading) {
    if (u32 rc = LoadContents(*cfg)) {
      FreeCfg(cfg);
      return rc;
    }
  }
  const OBR_CFG_HANDLE h = Register(cfg);
  if (h == 0) {
    FreeCfg(cfg);
    return RC_INVALID_HANDLE;
  }
  *phCfg = h;
  return RC_OK;
}

u32 OBR_API ObrCfgGetItem(OBR_CFG_HANDLE hCfg, u32 u4Id, u8* pu1Buf, u32* pu4Len) {
  CfgFile* cfg = Find(hCfg);
  if (!cfg || !pu4Len || !cfg->hasBlock) return RC_INVALID_HANDLE;
  const u16 id = static_cast<u16>(u4Id);
  const u8* value;
  u32 length;
  if (!FindRecord(*cfg, id, &value, &length)) return RC_NOT_FOUND;
  if (!(id & OBR_CFG_WIDE) || pu1Buf == nullptr) return CopyOut(value, length, pu1Buf, pu4Len);

  // Wide text: n bytes are n/2 UTF-16LE units (an odd last byte is not a unit). The ANSI form
  // is bounded by the caller's capacity, not by n/2, so text beyond ASCII converts as well.
  const u32 units = length / 2;
  if (units == 0) {
    *pu4Len = 0;
    return RC_OK;
  }
  auto* text = static_cast<wchar16*>(TaggedAlloc(units * sizeof(wchar16), kTag, __LINE__));
  if (!text) return RC_INVALID_HANDLE;
  for (u32 i = 0; i < units; ++i) text[i] = static_cast<wchar16>(Le16(value + 2 * i));
  const u32 capacity = *pu4Len;
  const std::size_t written =
      platform::Utf16ToAnsi(text, units, reinterpret_cast<char*>(pu1Buf), capacity);
  TaggedFree(text, kTag, __LINE__);
  if (written == platform::npos) {
    // No code page needs more than three bytes a unit: with that much room the text itself
    // cannot be converted (an unpaired surrogate).
    if (static_cast<u64>(capacity) >= 3ull * units) return RC_BAD_DATA;
    *pu4Len = length;
    return RC_BUFFER_TOO_SMALL;
  }
  *pu4Len = static_cast<u32>(written);
  return RC_OK;
}

u32 OBR_API ObrCfgGetItemRaw(OBR_CFG_HANDLE hCfg, u32 u4Id, u8* pu1Buf, u32* pu4Len) {
  CfgFile* cfg = Find(hCfg);
  if (!cfg || !pu4Len) return RC_INVALID_HANDLE;
  const u16 id = static_cast<u16>(u4Id);
  if (!(id & OBR_CFG_WIDE)) return RC_BAD_ARGUMENT;
  if (!cfg->hasBlock) return RC_INVALID_HANDLE;
  const u8* value;
  u32 length;
  if (FindRecord(*cfg, id, &value, &length)) return CopyOut(value, length, pu1Buf, pu4Len);
  if (cfg->hasPlain && cfg->plainId == id) {
    return CopyOut(cfg->plainValue, cfg->plainLen, pu1Buf, pu4Len);
  }
  return RC_NOT_FOUND;
}

u32 OBR_API ObrCfgClose(OBR_CFG_HANDLE hCfg) {
  CfgFile* cfg = Unregister(hCfg);
  if (!cfg) return RC_INVALID_HANDLE;
  FreeCfg(cfg);
  return RC_OK;
}

u32 OBR_API ObrCfgGetData(OBR_CFG_HANDLE hCfg, u8* pu1Buf, u32* pu4Len, u32 u4Which) {
  CfgFile* cfg = Find(hCfg);
  if (!cfg || !pu4Len || !cfg->hasBlock) return RC_INVALID_HANDLE;
  if (u4Which == OBR_CFG_BLOCK) return CopyOut(cfg->block, cfg->blockLen, pu1Buf, pu4Len);
  return CopyOut(cfg->plainValue, cfg->hasPlain ? cfg->plainLen : 0, pu1Buf, pu4Len);
}

u32 OBR_API ObrCfgSetData(OBR_CFG_HANDLE hCfg, const u8* pu1Data, u32 u4Len, u32 u4Which) {
  CfgFile* cfg = Find(hCfg);
  if (!cfg || !pu1Data) return RC_INVALID_HANDLE;
  if (u4Len > kMaxFileBytes / 2) return RC_BAD_ARGUMENT;

  if (u4Which == OBR_CFG_BLOCK) {
    if (!RecordsFit(pu1Data, u4Len)) return RC_BAD_DATA;
    u8* copy = AllocBytes(u4Len);
    u8* cipher = AllocBytes(u4Len + kDesBlock);
    if (!copy || !cipher) {
      FreeBytes(copy);
      FreeBytes(cipher);
      return RC_INVALID_HANDLE;
    }
    if (u4Len) std::memcpy(copy, pu1Data, u4Len);
    u8 padding = 0;
    const u32 cipherLen = EncipherRecords(copy, u4Len, cipher, &padding);
    u8 header[5];
    StoreLe32(header, cipherLen);
    header[4] = padding;
    u32 end = kCfgHeaderBytes + cipherLen;
    bool ok = FillGapBefore(*cfg, 4) && WriteAt(cfg->file, 4, header, sizeof header) &&
              WriteAt(cfg->file, kCfgHeaderBytes, cipher, cipherLen);
    // Keep the plain item that the handle holds behind the block, where readers look for it.
    if (ok && cfg->hasPlain) {
      u8 head[4] = {static_cast<u8>(cfg->plainId), static_cast<u8>(cfg->plainId >> 8),
                    static_cast<u8>(cfg->plainLen), static_cast<u8>(cfg->plainLen >> 8)};
      ok = WriteAt(cfg->file, end, head, 4) &&
           WriteAt(cfg->file, end + 4, cfg->plainValue, cfg->plainLen);
      end += 4 + cfg->plainLen;
    }
    ok = ok && FinishWrite(*cfg, end);
    FreeBytes(cipher);
    if (!ok) {
      FreeBytes(copy);
      return RC_FILE_OPEN_FAILED;
    }
    FreeBytes(cfg->block);
    cfg->block = copy;
    cfg->blockLen = u4Len;
    cfg->cipherLen = cipherLen;
    cfg->padding = padding;
    cfg->hasBlock = true;
    return RC_OK;
  }

  if (u4Len < 4) return RC_BAD_ARGUMENT;
  const u16 id = Le16(pu1Data);
  const u16 n = Le16(pu1Data + 2);
  if (u4Len - 4 < n) return RC_BAD_ARGUMENT;
  u8* value = AllocBytes(n);
  if (!value) return RC_INVALID_HANDLE;
  if (n) std::memcpy(value, pu1Data + 4, n);
  const u32 at = kCfgHeaderBytes + cfg->cipherLen;
  const bool ok = FillGapBefore(*cfg, at) && WriteAt(cfg->file, at, pu1Data, 4u + n) &&
                  FinishWrite(*cfg, at + 4u + n);
  if (!ok) {
    FreeBytes(value);
    return RC_FILE_OPEN_FAILED;
  }
  FreeBytes(cfg->plainValue);
  cfg->plainValue = value;
  cfg->plainId = id;
  cfg->plainLen = n;
  cfg->hasPlain = id != 0 || n != 0;
  return RC_OK;
}

}  // namespace obr
