// The 64-byte block buffering that MD5 and SHA-1 share: both absorb whole blocks through their
// block function, keep a partial block between calls, and finish with 0x80, zeros up to byte 56
// and an 8-byte length whose byte order each algorithm writes itself. Inline templates, so the
// block function call stays as direct as in a hand-written loop.
#pragma once
#include <cstddef>
#include <cstring>

#include "base/byte_order.h"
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

// Appends 0x80 and zeros so that bytes 56..63 of `block` are left for the length; compresses an
// extra block when the partial block has no room for it. The fill runs over the block's eight
// words with masks rather than a memset of a run-time length: on a short message that memset
// (a byte loop or a library call) is a visible share of the whole digest.
template <class BlockFn>
inline void PadForLength(u8 (&block)[64], u32 used, BlockFn blocks) {
  for (int w = 0; w < 8; ++w) {
    const int keep = int(used) - 8 * w;  // bytes of this word that belong to the message
    const u64 x = LoadLe64(block + 8 * w);
    const u64 mask = keep >= 8 ? ~u64(0) : keep <= 0 ? 0 : (u64(1) << (8 * keep)) - 1;
    const u64 mark = keep >= 0 && keep < 8 ? u64(0x80) << (8 * keep) : 0;
    StoreLe64(block + 8 * w, (x & mask) | mark);
  }
  if (used >= 56) {
    blocks(block, 1);
    std::memset(block, 0, 56);
  }
}

}  // namespace obr
