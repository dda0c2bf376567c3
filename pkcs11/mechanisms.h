// The mechanisms the module offers: exactly those that work through the main table.
#pragma once
#include <cstddef>

#include "p11.h"

namespace obr::p11 {

struct MechanismRow {
  CK_MECHANISM_TYPE type;
  CK_ULONG minKey, maxKey;
  CK_FLAGS flags;
};

const MechanismRow* FindMechanism(CK_MECHANISM_TYPE type);
const MechanismRow* Mechanisms(std::size_t* count);

}  // namespace obr::p11
