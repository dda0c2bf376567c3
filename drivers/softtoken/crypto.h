// The few cryptographic services of the token, all from libgcrypt.
#pragma once
#include <cstddef>

#include "bytes.h"

namespace obr::softtoken::crypto {

// Initialises libgcrypt once per process (idempotent, thread-safe). False when the library is
// older than the one we were built against.
bool Init();

// Bytes from libgcrypt's strong generator (seeded by the operating system).
void Random(void* out, std::size_t length);

constexpr std::size_t kSha1Len = 20;
constexpr std::size_t kSha256Len = 32;
void Sha1(const void* data, std::size_t length, u8 out[kSha1Len]);
void Sha256(const void* data, std::size_t length, u8 out[kSha256Len]);

// PBKDF2 with HMAC-SHA-256.
bool Pbkdf2Sha256(const void* secret, std::size_t secretLen, const u8* salt, std::size_t saltLen,
                  u32 iterations, u8* out, std::size_t outLen);

// SM4 (GB/T 32907) in ECB mode over whole 16-byte blocks.
bool Sm4EcbEncrypt(const u8 key[16], const u8* in, u8* out, std::size_t length);

// The 16-byte device PIN value the middleware sends for a device PIN text: the first 16 bytes of
// the text's SHA-1 digest with every zero byte replaced by 0x55. The control interface turns the
// device PIN texts it is given into the same value, so that a text set there verifies through the
// library.
void DevPinValueFromText(const void* text, std::size_t length, u8 out[16]);

}  // namespace obr::softtoken::crypto
