// The 64-byte block buffering that MD5 and SHA-1 share: both absorb whole blocks through their
// block function, keep a partial block between calls, and finish with 0x80, zeros up to byte 56
// and an 8-byte length whose byte order each algorithm gives. Inline templates, so the
// block function call stays as direct as in a hand-written loop.
#pragma once
#include <cstddef>
#include <cstring>

#include "base/types.h"

namespace obr {

// `used` is the number of bytes already in `block` (0..63), taken from the caller's length
// counter before it counted this call's bytes. `blocks(p, n)` compresses n whole blocks at p.
template <class BlockFn>
inline void AbsorbBlocks(u8 (&block)[64], u32 used, const u8* in, std::size_t length,
                         BlockFn blocks) {
  if (used) {
    const std::size_t take = length < 64 - used ? length : 64 - used;
    std::memcpy(block + used, in, take);
    in += take;
    length -= take;
    if (used + take < 64) return;
    blocks(block, 1);
  }
  if (length >= 64) {
    blocks(in, length / 64);
    in += length & ~std::size_t(63);
    length &= 63;
  }
  if (length) std::memcpy(block, in, length);
}

// Bytes 0..63 all ones, 64..127 zero: from kPadMasks.v + 64 - used, the first `used` bytes of
// a block are ones.
struct PadMasks {
  u8 v[128];
  constexpr PadMasks() : v() {
    for (int i = 0; i < 64; ++i) v[i] = 0xFF;
  }
};
inline constexpr PadMasks kPadMasks{};

// Byte 64 is 0x80, the others zero: from kPadMarks.v + 64 - used, byte `used` of a block is the
// padding's 0x80.
struct PadMarks {
  u8 v[128];
  constexpr PadMarks() : v() { v[64] = 0x80; }
};
inline constexpr PadMarks kPadMarks{};

// Finishes a message: appends 0x80 and zeros after the `used` bytes of `block`, an extra block
// when bytes 56..63 are taken, and the message length in bits, `bits`, as 8 bytes in the
// algorithm's byte order (most significant first when `kBigEndian`), then compresses the last
// block.
//
// The block is written in whole 16-byte units (the message bytes kept with an and over a mask,
// the 0x80 or'ed in from a second table, the length put into the last unit in registers), the
// unit in which the block functions load it. A load that spans two stores cannot take its bytes
// from the store buffer: it waits until those stores reach the cache, after everything before
// them has retired, the previous block's compression included, so separate byte or word stores
// of the 0x80 and the length put that wait into every short digest.
template <bool kBigEndian, class BlockFn>
inline void FinishBlocks(u8 (&block)[64], u32 used, u64 bits, BlockFn blocks) {
  using Unit = u64 __attribute__((vector_size(16)));
  const u8* keep = kPadMasks.v + 64 - used;
  const u8* mark = kPadMarks.v + 64 - used;
  // Through a reference: a vector passed or returned by value warns of an ABI change on the
  // 32-bit build, which has no SSE registers to pass it in.
  const auto unit = [&](Unit& out, int i) {
    Unit x, k, m;
    std::memcpy(&x, block + 16 * i, 16);
    std::memcpy(&k, keep + 16 * i, 16);
    std::memcpy(&m, mark + 16 * i, 16);
    out = (x & k) | m;
  };
  Unit u0, u1, u2, u3;
  unit(u0, 0);
  unit(u1, 1);
  unit(u2, 2);
  unit(u3, 3);
  if (used >= 56) {  // no room for the length: it goes into a block of its own
    std::memcpy(block, &u0, 16);
    std::memcpy(block + 16, &u1, 16);
    std::memcpy(block + 32, &u2, 16);
    std::memcpy(block + 48, &u3, 16);
    blocks(block, 1);
    u0 = u1 = u2 = u3 = Unit{0, 0};
  }
  constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  u3[1] = kBigEndian == kHostBigEndian ? bits : __builtin_bswap64(bits);  // bytes 56..63
  std::memcpy(block, &u0, 16);
  std::memcpy(block + 16, &u1, 16);
  std::memcpy(block + 32, &u2, 16);
  std::memcpy(block + 48, &u3, 16);
  blocks(block, 1);
}

}  // namespace obr
