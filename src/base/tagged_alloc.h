// Heap allocation tagged with the calling source's name and line, used by every part of the
// library. The tag and line are carried for diagnostics only and never change the behaviour.
// In debug builds (NDEBUG not defined) every live block is tracked with its tag, line and size,
// so that the library's unload can name each block it still holds; release builds keep nothing.
#pragma once
#include <cstddef>

namespace obr {
void* TaggedAlloc(std::size_t size, const char* tag, int line);  // null on failure
void TaggedFree(void* p, const char* tag, int line);             // null is ignored

// Writes one line for each block that TaggedAlloc gave and TaggedFree has not taken back
// ("TaggedAlloc leak: 24 bytes from auxilary line 31"), and returns how many there were. A
// release build tracks nothing and returns 0. `write` must not allocate through TaggedAlloc.
std::size_t ReportTaggedLeaks(void (*write)(const char* line));
}  // namespace obr
