// Arbitrary bytes as a software token's files: the whole token image (envelope and checksum),
// the body parser behind the checksum, and the plug-state file. A decoded token must encode and
// decode again to the same image.
#include <cstddef>
#include <cstdint>

#include "softtoken/token_model.h"

using namespace obr::softtoken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t which = data[0] % 3;
  ++data;
  --size;
  if (which == 2) {
    PlugState plug;
    (void)DecodePlug(data, size, plug);
    return 0;
  }
  Token token;
  const bool ok = which == 0 ? DecodeToken(data, size, token) : DecodeTokenBody(data, size, token);
  if (ok) {
    Bytes image;
    EncodeToken(token, image);
    Token again;
    if (!DecodeToken(image.data(), image.size(), again)) __builtin_trap();
    Bytes second;
    EncodeToken(again, second);
    if (second != image) __builtin_trap();
  }
  return 0;
}
