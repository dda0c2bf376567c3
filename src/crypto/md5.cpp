// MD5 (RFC 1321). The length is counted in bits in two words, as the context layout of the
// digest handles requires.
#include <cstring>

#include "crypto/block_buffer.h"
#include "base/byte_order.h"
#include "crypto/digest_context.h"
#include "base/secure_wipe.h"
#include "base/tagged_alloc.h"

namespace obr {
namespace {

// Computes MD5 digests over data that arrives in pieces of any length. A context carries the four
// chaining words, the bit count and the partial block between calls; the fill of that block is not
// stored but derived from the bit count, so the two must stay in step. Md5Update counts the new
// bytes and passes whole blocks through AbsorbBlocks to Md5Blocks, and the finish functions pad
// through FinishBlocks and write out the chaining words. A context must go through Md5Init, which
// Md5Create calls itself, before its first update.
constexpr const char* kTag = "md5";

// n must be 1..31: at 0 the right shift would be by 32, which is undefined. The steps below rotate
// by 4 to 23.
inline u32 Rotl(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// Folds count consecutive blocks into state, each starting from the chaining words the one before
// it left; a count of 0 leaves state as it is.
void Md5Blocks(u32 state[4], const u8* p, std::size_t count) {
  while (count--) {
    u32 x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(p + 4 * i);
    // The steps work on copies because the old chaining words are needed again after the last
    // step.
    u32 a = state[0], b = state[1], c = state[2], d = state[3];
    // F and G in the forms with one operation fewer: F = d ^ (b & (c ^ d)), G = c ^ (d & (b ^ c)).
#define OBR_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Picks x where z has a one bit and y where it has a zero: with z all ones, y ^ (x ^ y) is x.
#define OBR_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define OBR_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define OBR_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it cannot be the body of an if without braces. Only the first
// register changes; the next step names the registers one place round instead of moving values,
// and after four steps the names are back in line.
#define OBR_MD5_STEP(f, a, b, c, d, xk, s, t) \
  (a) += f((b), (c), (d)) + (xk) + (t);       \
  (a) = Rotl((a), (s)) + (b)
    OBR_MD5_STEP(OBR_MD5_F, a, b, c, d, x[0], 7, 0xd76aa478u);
    OBR_MD5_STEP(OBR_MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756u);
    OBR_MD5_STEP(OBR_MD5_F, c, d, a, b, x[2], 17, 0x242070dbu);
    OBR_MD5_STEP(OBR_MD5_F, b, c, d, a, x[3], 22, 0xc1bdceeeu);
    OBR_MD5_STEP(OBR_MD5_F, a, b, c, d, x[4], 7, 0xf57c0fafu);
    OBR_MD5_STEP(OBR_MD5_F, d, a, b, c, x[5], 12, 0x4787c62au);
    OBR_MD5_STEP(OBR_MD5_F, c, d, a, b, x[6], 17, 0xa8304613u);
    OBR_MD5_STEP(OBR_MD5_F, b, c, d, a, x[7], 22, 0xfd469501u);
    OBR_MD5_STEP(OBR_MD5_F, a, b, c, d, x[8], 7, 0x698098d8u);
    OBR_MD5_STEP(OBR_MD5_F, d, a, b, c, x[9], 12, 0x8b44f7afu);
    OBR_MD5_STEP(OBR_MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1u);
    OBR_MD5_STEP(OBR_MD5_F, b, c, d, a, x[11], 22, 0x895cd7beu);
    OBR_MD5_STEP(OBR_MD5_F, a, b, c, d, x[12], 7, 0x6b901122u);
    OBR_MD5_STEP(OBR_MD5_F, d, a, b, c, x[13], 12, 0xfd987193u);
    OBR_MD5_STEP(OBR_MD5_F, c, d, a, b, x[14], 17, 0xa679438eu);
    OBR_MD5_STEP(OBR_MD5_F, b, c, d, a, x[15], 22, 0x49b40821u);

    // This round takes word (1 + 5i) mod 16 at step i: 1, 6, 11, 0 and so on.
    OBR_MD5_STEP(OBR_MD5_G, a, b, c, d, x[1], 5, 0xf61e2562u);
    OBR_MD5_STEP(OBR_MD5_G, d, a, b, c, x[6], 9, 0xc040b340u);
    OBR_MD5_STEP(OBR_MD5_G, c, d, a, b, x[11], 14, 0x265e5a51u);
    OBR_MD5_STEP(OBR_MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aau);
    OBR_MD5_STEP(OBR_MD5_G, a, b, c, d, x[5], 5, 0xd62f105du);
    OBR_MD5_STEP(OBR_MD5_G, d, a, b, c, x[10], 9, 0x02441453u);
    OBR_MD5_STEP(OBR_MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681u);
    OBR_MD5_STEP(OBR_MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    OBR_MD5_STEP(OBR_MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6u);
    OBR_MD5_STEP(OBR_MD5_G, d, a, b, c, x[14], 9, 0xc33707d6u);
    OBR_MD5_STEP(OBR_MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87u);
    OBR_MD5_STEP(OBR_MD5_G, b, c, d, a, x[8], 20, 0x455a14edu);
    OBR_MD5_STEP(OBR_MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905u);
    OBR_MD5_STEP(OBR_MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8u);
    OBR_MD5_STEP(OBR_MD5_G, c, d, a, b, x[7], 14, 0x676f02d9u);
    OBR_MD5_STEP(OBR_MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8au);

    // Word (5 + 3i) mod 16 at step i: 5, 8, 11, 14, 1.
    OBR_MD5_STEP(OBR_MD5_H, a, b, c, d, x[5], 4, 0xfffa3942u);
    OBR_MD5_STEP(OBR_MD5_H, d, a, b, c, x[8], 11, 0x8771f681u);
    OBR_MD5_STEP(OBR_MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122u);
    OBR_MD5_STEP(OBR_MD5_H, b, c, d, a, x[14], 23, 0xfde5380cu);
    OBR_MD5_STEP(OBR_MD5_H, a, b, c, d, x[1], 4, 0xa4beea44u);
    OBR_MD5_STEP(OBR_MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9u);
    OBR_MD5_STEP(OBR_MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60u);
    OBR_MD5_STEP(OBR_MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70u);
    OBR_MD5_STEP(OBR_MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6u);
    OBR_MD5_STEP(OBR_MD5_H, d, a, b, c, x[0], 11, 0xeaa127fau);
    OBR_MD5_STEP(OBR_MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085u);
    OBR_MD5_STEP(OBR_MD5_H, b, c, d, a, x[6], 23, 0x04881d05u);
    OBR_MD5_STEP(OBR_MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039u);
    OBR_MD5_STEP(OBR_MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5u);
    OBR_MD5_STEP(OBR_MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8u);
    OBR_MD5_STEP(OBR_MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665u);

    // Word 7i mod 16 at step i: 0, 7, 14, 5.
    OBR_MD5_STEP(OBR_MD5_I, a, b, c, d, x[0], 6, 0xf4292244u);
    OBR_MD5_STEP(OBR_MD5_I, d, a, b, c, x[7], 10, 0x432aff97u);
    OBR_MD5_STEP(OBR_MD5_I, c, d, a, b, x[14], 15, 0xab9423a7u);
    OBR_MD5_STEP(OBR_MD5_I, b, c, d, a, x[5], 21, 0xfc93a039u);
    OBR_MD5_STEP(OBR_MD5_I, a, b, c, d, x[12], 6, 0x655b59c3u);
    OBR_MD5_STEP(OBR_MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92u);
    OBR_MD5_STEP(OBR_MD5_I, c, d, a, b, x[10], 15, 0xffeff47du);
    OBR_MD5_STEP(OBR_MD5_I, b, c, d, a, x[1], 21, 0x85845dd1u);
    OBR_MD5_STEP(OBR_MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4fu);
    OBR_MD5_STEP(OBR_MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    OBR_MD5_STEP(OBR_MD5_I, c, d, a, b, x[6], 15, 0xa3014314u);
    OBR_MD5_STEP(OBR_MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1u);
    OBR_MD5_STEP(OBR_MD5_I, a, b, c, d, x[4], 6, 0xf7537e82u);
    OBR_MD5_STEP(OBR_MD5_I, d, a, b, c, x[11], 10, 0xbd3af235u);
    OBR_MD5_STEP(OBR_MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    OBR_MD5_STEP(OBR_MD5_I, b, c, d, a, x[9], 21, 0xeb86d391u);
#undef OBR_MD5_STEP
#undef OBR_MD5_I
#undef OBR_MD5_H
#undef OBR_MD5_G
#undef OBR_MD5_F
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    p += 64;
  }
}

void Md5Init(Md5Context* ctx) {
  ctx->m_pu4State[0] = 0x67452301u;
  ctx->m_pu4State[1] = 0xEFCDAB89u;
  ctx->m_pu4State[2] = 0x98BADCFEu;
  ctx->m_pu4State[3] = 0x10325476u;
  ctx->m_u4BitsLow = 0;
  ctx->m_u4BitsHigh = 0;
  // The digest does not depend on these zeros, since FinishBlocks masks off whatever lies past the
  // used bytes.
  std::memset(ctx->m_pu1Block, 0, sizeof ctx->m_pu1Block);
}

Md5Context* Md5Create() {
  auto* ctx = static_cast<Md5Context*>(TaggedAlloc(sizeof(Md5Context), kTag, __LINE__));
  // A failed allocation is passed on as null, without touching it.
  if (ctx) Md5Init(ctx);
  return ctx;
}

void Md5Update(Md5Context* ctx, const void* data, std::size_t length) {
  // With no bytes to add, data is never looked at, so it may be null.
  if (length == 0) return;
  const u8* in = static_cast<const u8*>(data);
  // Must be read before the count moves on, as AbsorbBlocks needs the fill from before this call.
  const u32 used = (ctx->m_u4BitsLow >> 3) & 63;
  // One 32-bit word at a time, as for SHA-1 (sha1.cpp): no access spans two earlier stores.
  const u64 low = u64(ctx->m_u4BitsLow) + (u64(length) << 3);
  ctx->m_u4BitsLow = u32(low);
  // The upper half holds the carry as well as the high bits of a long length. With a low word of
  // 0xFFFFFFF8, one more byte gives 0x100000000: low becomes 0 and high grows by one.
  ctx->m_u4BitsHigh += u32(low >> 32);
  // With 60 bytes held and 100 arriving, 4 complete the held block, 64 are compressed straight
  // from the input and 32 are kept.
  AbsorbBlocks(ctx->m_pu1Block, used, in, length,
               [ctx](const u8* p, std::size_t n) { Md5Blocks(ctx->m_pu4State, p, n); });
}

void Md5FinishLast(Md5Context* ctx, u8 digest[16]) {
  const u32 lo = ctx->m_u4BitsLow;
  u32 hi = ctx->m_u4BitsHigh;
  // Opaque to the compiler, which would otherwise read both words in one 64-bit load, the very
  // access over two 32-bit stores that Md5Update avoids.
  __asm__("" : "+r"(hi));
  // False selects the least significant byte first for the length. After a 3-byte message lo is 24
  // and one block is compressed; with 56 to 63 bytes held it takes two.
  FinishBlocks<false>(ctx->m_pu1Block, (lo >> 3) & 63, (u64(hi) << 32) | lo,
               [ctx](const u8* p, std::size_t n) { Md5Blocks(ctx->m_pu4State, p, n); });
  // Each word goes out least significant byte first, so 0x67452301 would be written as 01 23 45
  // 67.
  for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, ctx->m_pu4State[i]);
}

void Md5Finish(Md5Context* ctx, u8 digest[16]) {
  // The digest has to be written before Md5Init replaces the chaining words it is read from.
  Md5FinishLast(ctx, digest);
  Md5Init(ctx);
}

void Md5Free(Md5Context* ctx) {
  if (!ctx) return;
  // The chaining words and partial block derive from the message, so they are cleared while the
  // memory is still owned.
  WipeSecret(ctx, sizeof *ctx);
  TaggedFree(ctx, kTag, __LINE__);
}

}  // namespace obr
