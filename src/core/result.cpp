#include "core/result.h"

#include "obrion/obr_driver.h"

namespace obr {

u32 TranslateDriverCode(u32 code, u32 retries) {
  // Only the GM/T 0016 family (0x?A??????) is translated; library codes, PIN codes, system error
  // codes and anything else pass as they are, so a second translation changes nothing.
  if (((code >> 24) & 0xFu) != 0xAu) return code;
  switch (code) {
    case SAR_NOTSUPPORTYETERR: return RC_NOT_SUPPORTED;
    case SAR_INVALIDHANDLEERR: return RC_INVALID_HANDLE;
    case SAR_INVALIDPARAMERR: return RC_BAD_ARGUMENT;
    case SAR_NOTINITIALIZEERR: return RC_NOT_INITIALIZED;
    case SAR_OBJERR: return RC_OBJECT_ERROR;
    case SAR_MEMORYERR: return RC_NO_MEMORY;
    case SAR_INDATALENERR: return RC_BAD_DATA_LENGTH;
    case SAR_INDATAERR: return RC_BAD_DATA;
    case SAR_KEYNOTFOUNTERR: return RC_KEY_NOT_FOUND;
    case SAR_BUFFER_TOO_SMALL: return RC_BUFFER_TOO_SMALL;
    case SAR_NOT_EVENTERR: return RC_NO_EVENT;
    case SAR_PIN_INCORRECT: return RC_PIN_WRONG + retries;  // 32-bit sum, as callers see it
    case SAR_PIN_LOCKED: return RC_PIN_LOCKED;
    case SAR_PIN_LEN_RANGE: return RC_PIN_LENGTH;
    case SAR_APPLICATION_EXISTS: return RC_APP_EXISTS;
    case SAR_USER_NOT_LOGGED_IN: return RC_NOT_LOGGED_IN;
    case SAR_APPLICATION_NOT_EXISTS: return RC_APP_NOT_FOUND;
    case SAR_FILE_ALREADY_EXIST: return RC_FILE_EXISTS;
    case SAR_FILE_NOT_EXIST: return RC_FILE_NOT_FOUND;
    default: return code;
  }
}

namespace {
struct Named {
  u32 code;
  const char* name;
};

#define OBR_NAMED(code, ...) {code, #code},
constexpr Named kNames[] = {
    OBR_RESULTS(OBR_NAMED) OBR_PLAIN_RESULTS(OBR_NAMED) OBR_DRIVER_RESULTS(OBR_NAMED)};
#undef OBR_NAMED

// Each value has one name: RC_SIBLING_NAME_FAILED stands for the cancelled dialog's equal value.
constexpr bool Distinct() {
  for (const Named& a : kNames) {
    int seen = 0;
    for (const Named& b : kNames) seen += a.code == b.code ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(Distinct(), "two result names share a value");
}  // namespace

const char* ResultName(u32 code) {
  // A wrong PIN carries the tries left (0..15) in its low nibble.
  if ((code & ~0xFu) == RC_PIN_WRONG) return "RC_PIN_WRONG";
  for (const Named& n : kNames) {
    if (n.code == code) return n.name;
  }
  return nullptr;
}

}  // namespace obr
