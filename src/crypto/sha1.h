// SHA-1 (FIPS 180) with the context layout of the aux table's digest handles.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr {
struct Sha1Context;
Sha1Context* Sha1Create();  // null when memory is exhausted
void Sha1Update(Sha1Context* ctx, const void* data, std::size_t length);
// Writes the 20-byte digest and frees the context.
void Sha1FinishFree(Sha1Context* ctx, u8 digest[20]);
// One-shot form for callers that hold the whole message.
void Sha1Digest(const void* data, std::size_t length, u8 digest[20]);
}  // namespace obr
