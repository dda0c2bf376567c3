// What the client gave a key pair at generation or import (CKA_ID, CKA_LABEL), kept with its
// container in a file of the application that the module owns. A pair without an entry takes
// the container name for both.
#pragma once
#include <string>
#include <vector>

#include "state.h"

namespace obr::p11 {

inline constexpr char kMetaFile[] = "pkcs11-ids";

struct MetaEntry {
  std::string container;
  bool sign = true;
  Bytes id;
  std::string label;
};

// The entries of the application; empty when the file is absent or unreadable.
std::vector<MetaEntry> LoadMeta(OBR_HANDLE hApp);
// Replaces the entry of (container, usage), or removes it when `entry` is null.
CK_RV StoreMeta(OBR_HANDLE hApp, const std::string& container, bool sign, const MetaEntry* entry);
// Reads a whole file through the middleware (its cache serves small ones).
CK_RV ReadWholeFile(OBR_HANDLE hApp, const std::string& name, Bytes* out);

}  // namespace obr::p11
