// Heap allocation tagged with the calling source's name and line, used by every part of the
// library. The tag and line are carried for diagnostics only and never change the behaviour.
#pragma once
#include <cstddef>

namespace obr {
void* TaggedAlloc(std::size_t size, const char* tag, int line);  // null on failure
void TaggedFree(void* p, const char* tag, int line);             // null is ignored
}  // namespace obr
