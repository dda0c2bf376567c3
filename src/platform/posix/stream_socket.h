// Whole transfers on a connected stream socket, for the two ends of the dialog helper's
// socketpair (the library and the helper program). POSIX only: included from posix/ files and
// the Linux helper alone.
#pragma once
#include <cstddef>

#include "base/types.h"

namespace obr::platform {

// Reads exactly `n` bytes, going on after signals; false at the end of the stream or on an error.
bool ReceiveAll(int fd, u8* out, std::size_t n);
// Writes all `n` bytes without raising SIGPIPE, going on after signals; false when the peer is
// gone or on an error.
bool SendAll(int fd, const u8* data, std::size_t n);

}  // namespace obr::platform
