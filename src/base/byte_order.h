// Loading and storing 16-, 32- and 64-bit words at either byte order, for the digests, the
// ciphers and the file formats whose fields have a fixed order whatever the processor's.
#pragma once
#include "base/types.h"

namespace obr {

inline u16 LoadBe16(const u8* p) { return static_cast<u16>((u32(p[0]) << 8) | u32(p[1])); }
inline void StoreBe16(u8* p, u16 v) {
  p[0] = u8(v >> 8);
  p[1] = u8(v);
}
inline u16 LoadLe16(const u8* p) { return static_cast<u16>(u32(p[0]) | (u32(p[1]) << 8)); }
inline void StoreLe16(u8* p, u16 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}

inline u32 LoadBe32(const u8* p) {
  return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
inline void StoreBe32(u8* p, u32 v) {
  p[0] = u8(v >> 24);
  p[1] = u8(v >> 16);
  p[2] = u8(v >> 8);
  p[3] = u8(v);
}
inline u32 LoadLe32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline void StoreLe32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

inline u64 LoadLe64(const u8* p) { return u64(LoadLe32(p)) | (u64(LoadLe32(p + 4)) << 32); }
inline void StoreLe64(u8* p, u64 v) {
  StoreLe32(p, u32(v));
  StoreLe32(p + 4, u32(v >> 32));
}

}  // namespace obr
