// The 64-byte block buffering that MD5 and SHA-1 share: both absorb whole blocks through their
// block function, keep a partial block between calls, and finish with 0x80, zeros up to byte 56
// and an 8-byte length whose byte order each algorithm writes itself. Inline templates, so the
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

// Appends 0x80 and zeros so that bytes 56..63 of `block` are left for the length; compresses an
// extra block when the partial block has no room for it. The fill is an and with a mask of the
// block's whole size (a few vector operations) rather than a memset of a run-time length: on a
// short message that memset (a byte loop or a library call) is a visible share of the digest.
template <class BlockFn>
inline void PadForLength(u8 (&block)[64], u32 used, BlockFn blocks) {
  const u8* keep = kPadMasks.v + 64 - used;
  for (int w = 0; w < 8; ++w) {
    u64 x, k;
    std::memcpy(&x, block + 8 * w, 8);
    std::memcpy(&k, keep + 8 * w, 8);
    x &= k;
    std::memcpy(block + 8 * w, &x, 8);
  }
  block[used] = 0x80;
  if (used >= 56) {
    blocks(block, 1);
    std::memset(block, 0, 56);
  }
}

}  // namespace obr
