// Token objects: each container's key pairs and certificates, and the application's files.
// Objects are read from the token whenever they are looked at, so a change made by another
// host shows at once; handles stay the same for the same object while the module runs.
#pragma once
#include <vector>

#include "state.h"

namespace obr::p11 {

struct Attr {
  CK_ATTRIBUTE_TYPE type;
  Bytes value;
  bool sensitive = false;
};

struct TokenObject {
  ObjectRef ref;
  CK_OBJECT_HANDLE handle = 0;
  bool isPrivate = false;
  std::vector<Attr> attrs;
  // Keys: what the operations need.
  CK_KEY_TYPE keyType = 0;
  u32 bits = 0;
  Bytes x, y;  // SM2 public point
};

// Every object of the slot visible in its present login state.
CK_RV ListObjects(Slot& slot, std::vector<TokenObject>* out);
// One object by handle; CKR_OBJECT_HANDLE_INVALID when it is gone or not visible.
CK_RV DescribeObject(Slot& slot, CK_OBJECT_HANDLE h, TokenObject* out);
// An attribute's value (a data object's value is read from its file here). False: the object
// has no such attribute.
bool AttrValue(Slot& slot, const TokenObject& obj, CK_ATTRIBUTE_TYPE type, Bytes* value,
               bool* sensitive);
// The container names of the slot's application.
std::vector<std::string> ContainerNames(OBR_HANDLE hApp);

Bytes UlongBytes(CK_ULONG v);
Bytes BoolBytes(bool v);

// Subject, issuer and serial number of a DER certificate (empty when it cannot be read).
void CertificateFields(const Bytes& der, Bytes* subject, Bytes* issuer, Bytes* serial);

}  // namespace obr::p11
