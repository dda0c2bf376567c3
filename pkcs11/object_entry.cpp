// Finding objects and reading their attributes.
#include <cstring>

#include "entry.h"
#include "objects.h"

namespace obr::p11 {
namespace {

// True when each template attribute equals the object's, byte for byte and in length. An empty
// template matches everything, since the loop never runs.
bool Matches(Slot& slot, const TokenObject& obj, const CK_ATTRIBUTE* tmpl, CK_ULONG count) {
  for (CK_ULONG i = 0; i < count; ++i) {
    Bytes value;
    bool sensitive = false;
    // An attribute the object lacks, or may not reveal, counts as a mismatch. A search therefore
    // cannot be used to test guesses at a sensitive value.
    if (!AttrValue(slot, obj, tmpl[i].type, &value, &sensitive) || sensitive) return false;
    const bool same = value.size() == tmpl[i].ulValueLen &&
                      (value.empty() || std::memcmp(value.data(), tmpl[i].pValue, value.size()) == 0);
    // Wiped before the result is acted on, so the early return leaves no copy behind.
    WipeSecret(value.data(), value.size());
    if (!same) return false;
  }
  return true;
}

// What a change or a copy of a token object answers once its session and handle are checked.
CK_RV ProhibitedOnObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
  Session* s = nullptr;
  Slot* slot = nullptr;
  if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
  // The description itself is unused; the call only tells a bad handle from a prohibited action.
  TokenObject obj;
  if (const CK_RV rv = DescribeObject(*slot, hObject, &obj); rv != CKR_OK) return rv;
  return CKR_ACTION_PROHIBITED;
}

}  // namespace
}  // namespace obr::p11

using namespace obr;
using namespace obr::p11;

extern "C" {

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if (pTemplate == nullptr && ulCount != 0) return CKR_ARGUMENTS_BAD;
    // A null value with a non-zero length is refused up front, since Matches would pass it to
    // memcmp.
    for (CK_ULONG i = 0; i < ulCount; ++i)
      if (pTemplate[i].pValue == nullptr && pTemplate[i].ulValueLen != 0) return CKR_ARGUMENTS_BAD;
    // One search per session: C_FindObjectsFinal has to end the current one before another starts.
    if (s->finding) return CKR_OPERATION_ACTIVE;
    std::vector<TokenObject> objects;
    // The listing can fail, so it comes before any change to the session; an error leaves no
    // search half begun.
    if (const CK_RV rv = ListObjects(*slot, &objects); rv != CKR_OK) return rv;
    // The whole result is fixed here as handles. C_FindObjects only pages through them, so objects
    // created later do not appear in a running search.
    s->found.clear();
    for (const TokenObject& o : objects)
      if (Matches(*slot, o, pTemplate, ulCount)) s->found.push_back(o.handle);
    s->next = 0;
    s->finding = true;
    return CKR_OK;
  });
}

CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                    CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, nullptr); rv != CKR_OK) return rv;
    if (pulObjectCount == nullptr || (phObject == nullptr && ulMaxObjectCount != 0))
      return CKR_ARGUMENTS_BAD;
    if (!s->finding) return CKR_OPERATION_NOT_INITIALIZED;
    // `next` persists between calls. With 5 handles found and a maximum of 2, successive calls
    // return 2, 2, 1 and then 0, which tells the caller it is done.
    CK_ULONG n = 0;
    while (n < ulMaxObjectCount && s->next < s->found.size()) phObject[n++] = s->found[s->next++];
    *pulObjectCount = n;
    return CKR_OK;
  });
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, nullptr); rv != CKR_OK) return rv;
    if (!s->finding) return CKR_OPERATION_NOT_INITIALIZED;
    // Releases the session for a new search; `next` may stay as it is because C_FindObjectsInit
    // resets it.
    s->finding = false;
    s->found.clear();
    return CKR_OK;
  });
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                          CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if (pTemplate == nullptr && ulCount != 0) return CKR_ARGUMENTS_BAD;
    TokenObject obj;
    if (const CK_RV rv = DescribeObject(*slot, hObject, &obj); rv != CKR_OK) return rv;
    // Every attribute is answered; the result names the last kind of failure met.
    CK_RV result = CKR_OK;
    // A failed attribute does not stop the loop, so the caller must look at each ulValueLen to see
    // which ones were answered.
    for (CK_ULONG i = 0; i < ulCount; ++i) {
      CK_ATTRIBUTE& a = pTemplate[i];
      Bytes value;
      bool sensitive = false;
      if (!AttrValue(*slot, obj, a.type, &value, &sensitive)) {
        a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        result = CKR_ATTRIBUTE_TYPE_INVALID;
      } else if (sensitive) {
        a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        result = CKR_ATTRIBUTE_SENSITIVE;
      } else if (a.pValue == nullptr) {
        // A null pointer asks for the length only, so the caller can allocate and call again.
        a.ulValueLen = value.size();
      } else if (a.ulValueLen < value.size()) {
        // Nothing is copied when the buffer is short: a 32-byte value with room for 16 gives
        // CK_UNAVAILABLE_INFORMATION, not the needed length. The caller gets that length from a
        // call with a null pointer.
        a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        result = CKR_BUFFER_TOO_SMALL;
      } else {
        if (!value.empty()) std::memcpy(a.pValue, value.data(), value.size());
        a.ulValueLen = value.size();
      }
      // Runs for every branch, including those that copied nothing, because AttrValue may have
      // filled the buffer.
      WipeSecret(value.data(), value.size());
    }
    return result;
  });
}

// The template is ignored: a valid handle gets CKR_ACTION_PROHIBITED whatever change is asked for.
CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR,
                          CK_ULONG) {
  // Token objects are not modifiable (CKA_MODIFIABLE false).
  return Locked([&] { return ProhibitedOnObject(hSession, hObject); });
}

CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
  return Locked([&]() -> CK_RV {
    Session* s = nullptr;
    Slot* slot = nullptr;
    if (const CK_RV rv = GetSession(hSession, &s, &slot); rv != CKR_OK) return rv;
    if (pulSize == nullptr) return CKR_ARGUMENTS_BAD;
    TokenObject obj;
    // The handle is still resolved, so a stale one gives an error; a valid one succeeds with the
    // size reported as unavailable.
    if (const CK_RV rv = DescribeObject(*slot, hObject, &obj); rv != CKR_OK) return rv;
    *pulSize = CK_UNAVAILABLE_INFORMATION;
    return CKR_OK;
  });
}

CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR,
                   CK_ULONG, CK_OBJECT_HANDLE_PTR) {
  // The new-object pointer is never written, as no copy is made.
  return Locked([&] { return ProhibitedOnObject(hSession, hObject); });  // CKA_COPYABLE false
}

}  // extern "C"
