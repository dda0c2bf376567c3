// The context layouts behind the aux table's digest handles. Their fields are what the handle's
// set-state and get-state operations read and write, so they are fixed here rather than hidden.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr {

struct Sha1Context {
  u32 m_pu4H[5];      // chaining words H0..H4
  u32 m_u4LenLow;     // message length in bytes: low word,
  u32 m_u4LenHigh;    // and high word (carry from low to high)
  u8 m_pu1Block[64];  // partial block
};

struct Md5Context {
  u32 m_pu4State[4];  // chaining words A..D
  u32 m_u4BitsLow;    // message length in bits: low word,
  u32 m_u4BitsHigh;   // and high word
  u8 m_pu1Block[64];  // partial block
};

void Sha1Init(Sha1Context* ctx);
void Sha1Finish(Sha1Context* ctx, u8 digest[20]);  // leaves the context re-initialised
// The same for a context that is wiped and freed next: it is left spent, not re-initialised.
void Sha1FinishLast(Sha1Context* ctx, u8 digest[20]);

struct Md5Context;
Md5Context* Md5Create();  // null when memory is exhausted
void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const void* data, std::size_t length);
void Md5Finish(Md5Context* ctx, u8 digest[16]);  // leaves the context re-initialised
void Md5FinishLast(Md5Context* ctx, u8 digest[16]);  // leaves it spent, for a wipe
void Md5Free(Md5Context* ctx);
void Sha1Free(Sha1Context* ctx);

// Block functions over whole 64-byte blocks. SHA-1 has a portable form and, on x86 processors
// with the SHA extensions, an instruction form chosen at run time; both are exposed so that the
// vector tests cover each of them on machines that have both.
void Sha1BlocksPortable(u32 h[5], const u8* blocks, std::size_t count);
bool Sha1HasShaInstructions();
void Sha1BlocksShaNi(u32 h[5], const u8* blocks, std::size_t count);  // only when the above holds
void Md5Blocks(u32 state[4], const u8* blocks, std::size_t count);

}  // namespace obr
