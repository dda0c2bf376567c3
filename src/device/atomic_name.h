// A device name that one writer changes while any thread may read it without a lock.
//
// The name is kept in 32-bit atomic words behind a sequence counter: the writer (who holds the
// library mutex) makes the counter odd, rewrites the words and makes it even again; a reader
// copies the words and retries when the counter moved or was odd. Readers therefore always get
// one whole name, never a mix of an old and a new one, and no access is a data race.
#pragma once
#include <atomic>
#include <cstddef>

#include "base/types.h"

namespace obr {

class AtomicName {
 public:
  static constexpr std::size_t kBytes = 260;  // with the terminating NUL

  // Stores at most kBytes - 1 bytes of `text` (up to its NUL) and a NUL; null stores "".
  // Only one thread may store at a time (the library mutex serialises them).
  void Store(const char* text);
  // Copies the whole name with its NUL into `out` (kBytes bytes); returns its length.
  std::size_t Load(char out[kBytes]) const;
  bool Empty() const;
  // Case-insensitive (ASCII letters only) comparison with a NUL-terminated text.
  bool EqualsNoCase(const char* text) const;

 private:
  static constexpr std::size_t kWords = kBytes / 4;
  std::atomic<u32> seq_{0};
  std::atomic<u32> words_[kWords]{};
};

// Case-insensitive comparison of two NUL-terminated texts, folding ASCII letters only (the rule
// of the C locale, independent of the host's locale).
bool EqualNoCase(const char* a, const char* b);

}  // namespace obr
