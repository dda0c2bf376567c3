// SHA-1 (FIPS 180). The length is counted in bytes in two words and turned into bits only when
// the message is finished, as the context layout of the digest handles requires.
#include "crypto/sha1.h"

#include <atomic>
#include <cstring>

#include "crypto/block_buffer.h"
#include "base/byte_order.h"
#include "crypto/digest_context.h"
#include "base/secure_wipe.h"
#include "base/tagged_alloc.h"

namespace obr {
namespace {

constexpr const char* kTag = "sha1";

// n must stay within 1..31, since a shift by 0 in one half means a shift by 32 in the other, which
// is undefined for a 32-bit word.
inline u32 Rotl(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

using BlockFn = void (*)(u32*, const u8*, std::size_t);

void ChooseBlocks(u32* h, const u8* p, std::size_t count);

// The block function, chosen by the first call. A plain pointer rather than a function-local
// static: the static's guard test on every call kept the callers from jumping straight to it
// without a stack frame. Every thread that races on the first call stores the same choice.
std::atomic<BlockFn> g_blocks{&ChooseBlocks};

void ChooseBlocks(u32* h, const u8* p, std::size_t count) {
  const BlockFn fn = Sha1HasShaInstructions() ? &Sha1BlocksShaNi : &Sha1BlocksPortable;
  g_blocks.store(fn, std::memory_order_relaxed);
  fn(h, p, count);
}

inline void Blocks(u32 h[5], const u8* p, std::size_t count) {
  g_blocks.load(std::memory_order_relaxed)(h, p, count);
}

}  // namespace

// Folds count blocks of 64 bytes into h; a count of 0 leaves h as it is.
void Sha1BlocksPortable(u32 h[5], const u8* p, std::size_t count) {
  u32 w[16];
  while (count--) {
    for (int i = 0; i < 16; ++i) w[i] = LoadBe32(p + 4 * i);
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // Rounds are spelled out with the five variables renamed from one round to the next instead
    // of moved; the schedule is a 16-word ring where W[t] replaces W[t-16].
#define OBR_SHA1_W(t) \
  (w[(t)&15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
// Takes the bits of c where b is 1 and those of d where b is 0, without needing a complement.
#define OBR_SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define OBR_SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
// Majority: a result bit is 1 when at least two of the three inputs have it set.
#define OBR_SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Only e and b change in a round. wt must be expanded exactly once here, because OBR_SHA1_W stores
// into the ring each time it is evaluated.
#define OBR_SHA1_R(f, k, wt, a, b, c, d, e)      \
  do {                                          \
    (e) += Rotl((a), 5) + f((b), (c), (d)) + (k) + (wt); \
    (b) = Rotl((b), 30);                        \
  } while (0)
// After five rounds each variable is back in its own role, so every group can start again from a,
// b, c, d, e.
#define OBR_SHA1_5(f, k, t, W)                      \
  OBR_SHA1_R(f, k, W(t), a, b, c, d, e);           \
  OBR_SHA1_R(f, k, W((t) + 1), e, a, b, c, d);     \
  OBR_SHA1_R(f, k, W((t) + 2), d, e, a, b, c);     \
  OBR_SHA1_R(f, k, W((t) + 3), c, d, e, a, b);     \
  OBR_SHA1_R(f, k, W((t) + 4), b, c, d, e, a)
#define OBR_SHA1_IN(t) w[t]
    OBR_SHA1_5(OBR_SHA1_F1, 0x5A827999u, 0, OBR_SHA1_IN);
    OBR_SHA1_5(OBR_SHA1_F1, 0x5A827999u, 5, OBR_SHA1_IN);
    OBR_SHA1_5(OBR_SHA1_F1, 0x5A827999u, 10, OBR_SHA1_IN);
    // This group of five is split because round 15 still reads a loaded word, while round 16 is
    // the first to compute one: W(16) mixes w[13], w[8], w[2] and w[0] and overwrites w[0].
    OBR_SHA1_R(OBR_SHA1_F1, 0x5A827999u, w[15], a, b, c, d, e);
    OBR_SHA1_R(OBR_SHA1_F1, 0x5A827999u, OBR_SHA1_W(16), e, a, b, c, d);
    OBR_SHA1_R(OBR_SHA1_F1, 0x5A827999u, OBR_SHA1_W(17), d, e, a, b, c);
    OBR_SHA1_R(OBR_SHA1_F1, 0x5A827999u, OBR_SHA1_W(18), c, d, e, a, b);
    OBR_SHA1_R(OBR_SHA1_F1, 0x5A827999u, OBR_SHA1_W(19), b, c, d, e, a);
    OBR_SHA1_5(OBR_SHA1_F2, 0x6ED9EBA1u, 20, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F2, 0x6ED9EBA1u, 25, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F2, 0x6ED9EBA1u, 30, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F2, 0x6ED9EBA1u, 35, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F3, 0x8F1BBCDCu, 40, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F3, 0x8F1BBCDCu, 45, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F3, 0x8F1BBCDCu, 50, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F3, 0x8F1BBCDCu, 55, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F2, 0xCA62C1D6u, 60, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F2, 0xCA62C1D6u, 65, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F2, 0xCA62C1D6u, 70, OBR_SHA1_W);
    OBR_SHA1_5(OBR_SHA1_F2, 0xCA62C1D6u, 75, OBR_SHA1_W);
#undef OBR_SHA1_IN
#undef OBR_SHA1_5
#undef OBR_SHA1_R
#undef OBR_SHA1_F3
#undef OBR_SHA1_F2
#undef OBR_SHA1_F1
#undef OBR_SHA1_W
    // The 80 rounds are sixteen whole groups of five, so a again belongs to h[0], b to h[1] and so
    // on.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    p += 64;
  }
}

// Serves both as the first set-up and as the reset at the end of Sha1Finish; clearing the block
// also drops buffered message bytes.
void Sha1Init(Sha1Context* ctx) {
  ctx->m_pu4H[0] = 0x67452301u;
  ctx->m_pu4H[1] = 0xEFCDAB89u;
  ctx->m_pu4H[2] = 0x98BADCFEu;
  ctx->m_pu4H[3] = 0x10325476u;
  ctx->m_pu4H[4] = 0xC3D2E1F0u;
  ctx->m_u4LenLow = 0;
  ctx->m_u4LenHigh = 0;
  std::memset(ctx->m_pu1Block, 0, sizeof ctx->m_pu1Block);
}

Sha1Context* Sha1Create() {
  auto* ctx = static_cast<Sha1Context*>(TaggedAlloc(sizeof(Sha1Context), kTag, __LINE__));
  if (ctx) Sha1Init(ctx);
  return ctx;
}

namespace {
// Kept out of line so that the whole-block path of Sha1Update needs no stack frame.
__attribute__((noinline)) void AbsorbBuffered(Sha1Context* ctx, u32 used, const u8* in,
                                              std::size_t length) {
  AbsorbBlocks(ctx->m_pu1Block, used, in, length,
               [ctx](const u8* p, std::size_t n) { Blocks(ctx->m_pu4H, p, n); });
}
}  // namespace

// The byte count is read and written one 32-bit word at a time, in every function that touches
// it: a 64-bit access over two separate 32-bit stores (or the reverse) cannot take the stored
// value from the store buffer and waits for both stores to reach the cache, which on a short
// message through a handle (init, update, final back to back) was a twentieth of the digest.
void Sha1Update(Sha1Context* ctx, const void* data, std::size_t length) {
  if (length == 0) return;
  const u8* in = static_cast<const u8*>(data);
  const u32 used = ctx->m_u4LenLow & 63;
  // A size_t may be wider than a word: its high part goes to the high word with the carry.
  const u64 low = u64(ctx->m_u4LenLow) + u64(length);
  ctx->m_u4LenLow = u32(low);
  ctx->m_u4LenHigh += u32(low >> 32);
  if (used == 0 && (length & 63) == 0) {  // whole blocks, nothing buffered: straight through
    Blocks(ctx->m_pu4H, in, length / 64);
    return;
  }
  AbsorbBuffered(ctx, used, in, length);
}

void Sha1FinishLast(Sha1Context* ctx, u8 digest[20]) {
  const u32 low = ctx->m_u4LenLow, high = ctx->m_u4LenHigh;
  FinishBlocks<true>(ctx->m_pu1Block, low & 63, (u64(high) << 35) | (u64(low) << 3),
               [ctx](const u8* p, std::size_t n) { Blocks(ctx->m_pu4H, p, n); });
  for (int i = 0; i < 5; ++i) StoreBe32(digest + 4 * i, ctx->m_pu4H[i]);
}

void Sha1Finish(Sha1Context* ctx, u8 digest[20]) {
  Sha1FinishLast(ctx, digest);
  Sha1Init(ctx);
}

void Sha1Free(Sha1Context* ctx) {
  if (!ctx) return;
  // The wipe has to precede the release, as the memory may not be touched afterwards.
  WipeSecret(ctx, sizeof *ctx);
  TaggedFree(ctx, kTag, __LINE__);
}

void Sha1FinishFree(Sha1Context* ctx, u8 digest[20]) {
  if (!ctx) return;
  Sha1FinishLast(ctx, digest);
  Sha1Free(ctx);
}

void Sha1Digest(const void* data, std::size_t length, u8 digest[20]) {
  Sha1Context ctx;
  Sha1Init(&ctx);
  Sha1Update(&ctx, data, length);
  Sha1FinishLast(&ctx, digest);
  WipeSecret(&ctx, sizeof ctx);
}

}  // namespace obr
