#include "core/result.h"

namespace obr {

u32 TranslateDriverCode(u32 code, u32 retries) {
  // Only the GM/T 0016 family (0x?A??????) is translated; library codes, PIN codes, system error
  // codes and anything else pass as they are, so a second translation changes nothing.
  if (((code >> 24) & 0xFu) != 0xAu) return code;
  switch (code) {
    case 0x0A000003u: return RC_NOT_SUPPORTED;
    case 0x0A000005u: return RC_INVALID_HANDLE;
    case 0x0A000006u: return RC_BAD_ARGUMENT;
    case 0x0A00000Cu: return RC_NOT_INITIALIZED;
    case 0x0A00000Du: return RC_OBJECT_ERROR;
    case 0x0A00000Eu: return RC_NO_MEMORY;
    case 0x0A000010u: return RC_BAD_DATA_LENGTH;
    case 0x0A000011u: return RC_BAD_DATA;
    case 0x0A00001Bu: return RC_KEY_NOT_FOUND;
    case 0x0A000020u: return RC_BUFFER_TOO_SMALL;
    case 0x0A000022u: return RC_NO_EVENT;
    case 0x0A000024u: return RC_PIN_WRONG + retries;  // 32-bit sum, as callers see it
    case 0x0A000025u: return RC_PIN_LOCKED;
    case 0x0A000027u: return RC_PIN_LENGTH;
    case 0x0A00002Cu: return RC_APP_EXISTS;
    case 0x0A00002Du: return RC_NOT_LOGGED_IN;
    case 0x0A00002Eu: return RC_APP_NOT_FOUND;
    case 0x0A00002Fu: return RC_FILE_EXISTS;
    case 0x0A000031u: return RC_FILE_NOT_FOUND;
    default: return code;
  }
}

namespace {
struct Named {
  u32 code;
  const char* name;
};

constexpr Named kNames[] = {
    {RC_OK, "RC_OK"},
    {RC_NOT_INITIALIZED, "RC_NOT_INITIALIZED"},
    {RC_CONNECT_FAILED, "RC_CONNECT_FAILED"},
    {RC_INVALID_HANDLE, "RC_INVALID_HANDLE"},
    {RC_BAD_ARGUMENT, "RC_BAD_ARGUMENT"},
    {RC_BAD_PORT, "RC_BAD_PORT"},
    {RC_NOT_SUPPORTED, "RC_NOT_SUPPORTED"},
    {RC_DEVICE_UNKNOWN, "RC_DEVICE_UNKNOWN"},
    {RC_NO_FREE_PORT, "RC_NO_FREE_PORT"},
    {RC_BUFFER_TOO_SMALL, "RC_BUFFER_TOO_SMALL"},
    {RC_RSA_FAILED, "RC_RSA_FAILED"},
    {RC_SIGNATURE_INVALID, "RC_SIGNATURE_INVALID"},
    {RC_KEY_NOT_FOUND, "RC_KEY_NOT_FOUND"},
    {RC_FILE_OPEN_FAILED, "RC_FILE_OPEN_FAILED"},
    {RC_NOT_FOUND, "RC_NOT_FOUND"},
    {RC_NO_MEMORY, "RC_NO_MEMORY"},
    {RC_APP_EXISTS, "RC_APP_EXISTS"},
    {RC_APP_NOT_FOUND, "RC_APP_NOT_FOUND"},
    {RC_FILE_EXISTS, "RC_FILE_EXISTS"},
    {RC_FILE_NOT_FOUND, "RC_FILE_NOT_FOUND"},
    {RC_OBJECT_ERROR, "RC_OBJECT_ERROR"},
    {RC_NO_EVENT, "RC_NO_EVENT"},
    {RC_BAD_DATA_LENGTH, "RC_BAD_DATA_LENGTH"},
    {RC_BAD_DATA, "RC_BAD_DATA"},
    {RC_PIN_LENGTH, "RC_PIN_LENGTH"},
    {RC_MODULE_DIGEST_MISMATCH, "RC_MODULE_DIGEST_MISMATCH"},
    {RC_NOT_LOGGED_IN, "RC_NOT_LOGGED_IN"},
    {RC_PIN_LOCKED, "RC_PIN_LOCKED"},
    // One value, two meanings (sibling names, cancelled dialog): the first name stands for both.
    {RC_SIBLING_NAME_FAILED, "RC_SIBLING_NAME_FAILED"},
    {RC_PLAIN_CACHE_ALLOC, "RC_PLAIN_CACHE_ALLOC"},
    {RC_PLAIN_NOT_OFFERED, "RC_PLAIN_NOT_OFFERED"},
    {0x0A000001u, "SAR_FAIL"},
    {0x0A000002u, "SAR_UNKNOWNERR"},
    {0x0A000003u, "SAR_NOTSUPPORTYETERR"},
    {0x0A000004u, "SAR_FILEERR"},
    {0x0A000005u, "SAR_INVALIDHANDLEERR"},
    {0x0A000006u, "SAR_INVALIDPARAMERR"},
    {0x0A000007u, "SAR_READFILEERR"},
    {0x0A000008u, "SAR_WRITEFILEERR"},
    {0x0A000009u, "SAR_NAMELENERR"},
    {0x0A00000Au, "SAR_KEYUSAGEERR"},
    {0x0A00000Bu, "SAR_MODULUSLENERR"},
    {0x0A00000Cu, "SAR_NOTINITIALIZEERR"},
    {0x0A00000Du, "SAR_OBJERR"},
    {0x0A00000Eu, "SAR_MEMORYERR"},
    {0x0A00000Fu, "SAR_TIMEOUTERR"},
    {0x0A000010u, "SAR_INDATALENERR"},
    {0x0A000011u, "SAR_INDATAERR"},
    {0x0A000012u, "SAR_GENRANDERR"},
    {0x0A000013u, "SAR_HASHOBJERR"},
    {0x0A000014u, "SAR_HASHERR"},
    {0x0A000015u, "SAR_GENRSAKEYERR"},
    {0x0A000016u, "SAR_RSAMODULUSLENERR"},
    {0x0A000017u, "SAR_CSPIMPRTPUBKEYERR"},
    {0x0A000018u, "SAR_RSAENCERR"},
    {0x0A000019u, "SAR_RSADECERR"},
    {0x0A00001Au, "SAR_HASHNOTEQUALERR"},
    {0x0A00001Bu, "SAR_KEYNOTFOUNTERR"},
    {0x0A00001Cu, "SAR_CERTNOTFOUNTERR"},
    {0x0A00001Du, "SAR_NOTEXPORTERR"},
    {0x0A00001Eu, "SAR_DECRYPTPADERR"},
    {0x0A00001Fu, "SAR_MACLENERR"},
    {0x0A000020u, "SAR_BUFFER_TOO_SMALL"},
    {0x0A000021u, "SAR_KEYINFOTYPEERR"},
    {0x0A000022u, "SAR_NOT_EVENTERR"},
    {0x0A000023u, "SAR_DEVICE_REMOVED"},
    {0x0A000024u, "SAR_PIN_INCORRECT"},
    {0x0A000025u, "SAR_PIN_LOCKED"},
    {0x0A000026u, "SAR_PIN_INVALID"},
    {0x0A000027u, "SAR_PIN_LEN_RANGE"},
    {0x0A000028u, "SAR_USER_ALREADY_LOGGED_IN"},
    {0x0A000029u, "SAR_USER_PIN_NOT_INITIALIZED"},
    {0x0A00002Au, "SAR_USER_TYPE_INVALID"},
    {0x0A00002Bu, "SAR_APPLICATION_NAME_INVALID"},
    {0x0A00002Cu, "SAR_APPLICATION_EXISTS"},
    {0x0A00002Du, "SAR_USER_NOT_LOGGED_IN"},
    {0x0A00002Eu, "SAR_APPLICATION_NOT_EXISTS"},
    {0x0A00002Fu, "SAR_FILE_ALREADY_EXIST"},
    {0x0A000030u, "SAR_NO_ROOM"},
    {0x0A000031u, "SAR_FILE_NOT_EXIST"},
    {0x0A000032u, "SAR_REACH_MAX_CONTAINER_COUNT"},
};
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
