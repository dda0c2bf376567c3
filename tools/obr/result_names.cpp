// Names and sentences for the result codes that reach obr: the library's own codes and the token
// driver's codes that the library passes through. obr cannot reach the library's internal names,
// so it keeps its own table; a code missing here is printed as a number only.
#include <cstdio>

#include "cli.h"

namespace obr::cli {
namespace {

// One row of the lookup table: the numeric code is the key, and the two texts are what CodeName
// and CodeWords hand out. Both pointers are set to string literals, so a caller may keep them for
// the whole run and must not free them.
struct CodeEntry {
  u32 code;
  // The identifier as printed. It is typed by hand beside the constant, so renaming a constant
  // does not change this text.
  const char* name;
  // A phrase without capital or full stop, so that it can stand inside a longer message.
  const char* words;
};

// Searched from the top, so the order matters if two rows ever share a number: the first one wins,
// and the library's own rows stand before the driver's. RC_PIN_WRONG has no row on purpose of
// lookup, since it covers sixteen values and a row matches just one; IsWrongPin handles that range
// before the table is consulted. A new code needs a row with all three members filled, because a
// null text would look like an unknown code to the callers.
constexpr CodeEntry kCodes[] = {
    {RC_OK, "RC_OK", "success"},
    {RC_NOT_INITIALIZED, "RC_NOT_INITIALIZED", "the token is not initialised"},
    {RC_CONNECT_FAILED, "RC_CONNECT_FAILED", "an inserted device cannot be connected"},
    {RC_INVALID_HANDLE, "RC_INVALID_HANDLE", "a handle or context the library does not hold"},
    {RC_BAD_ARGUMENT, "RC_BAD_ARGUMENT", "an argument is missing, of a wrong length or outside its set"},
    {RC_BAD_PORT, "RC_BAD_PORT", "no device on the port"},
    {RC_NOT_SUPPORTED, "RC_NOT_SUPPORTED", "algorithm, mode or option not supported"},
    {RC_DEVICE_UNKNOWN, "RC_DEVICE_UNKNOWN", "a removed device matches no port"},
    {RC_NO_FREE_PORT, "RC_NO_FREE_PORT", "all 32 ports are taken"},
    {RC_BUFFER_TOO_SMALL, "RC_BUFFER_TOO_SMALL", "the buffer is too small"},
    {RC_RSA_FAILED, "RC_RSA_FAILED", "a software RSA computation failed"},
    {RC_SIGNATURE_INVALID, "RC_SIGNATURE_INVALID", "the signature does not verify"},
    {RC_KEY_NOT_FOUND, "RC_KEY_NOT_FOUND", "the container holds no such key pair"},
    {RC_FILE_OPEN_FAILED, "RC_FILE_OPEN_FAILED", "the configuration file cannot be opened"},
    {RC_NOT_FOUND, "RC_NOT_FOUND", "not found (the token driver library, an item or an object)"},
    {RC_NO_MEMORY, "RC_NO_MEMORY", "out of memory, or the driver lacks its table export"},
    {RC_APP_EXISTS, "RC_APP_EXISTS", "the application already exists"},
    {RC_APP_NOT_FOUND, "RC_APP_NOT_FOUND", "the application does not exist"},
    {RC_FILE_EXISTS, "RC_FILE_EXISTS", "the file already exists"},
    {RC_FILE_NOT_FOUND, "RC_FILE_NOT_FOUND", "the file does not exist"},
    {RC_OBJECT_ERROR, "RC_OBJECT_ERROR", "object error reported by the token"},
    {RC_NO_EVENT, "RC_NO_EVENT", "no device event is waiting"},
    {RC_BAD_DATA_LENGTH, "RC_BAD_DATA_LENGTH", "input data of a wrong length"},
    {RC_BAD_DATA, "RC_BAD_DATA", "input data wrong"},
    {RC_PIN_LENGTH, "RC_PIN_LENGTH", "the PIN length is out of range"},
    {RC_MODULE_DIGEST_MISMATCH, "RC_MODULE_DIGEST_MISMATCH",
     "the extension UI module's digest differs from the configured one"},
    {RC_NOT_LOGGED_IN, "RC_NOT_LOGGED_IN", "security status not satisfied: log in first"},
    {RC_PIN_LOCKED, "RC_PIN_LOCKED", "the PIN is blocked"},
    {RC_SIBLING_NAME_FAILED, "RC_SIBLING_NAME_FAILED",
     "the library's file name holds no \"API\", so its sibling files cannot be named"},
    // Token driver codes that the library passes through unchanged.
    {0x0A000001u, "SAR_FAIL", "the token reports a failure"},
    {0x0A000002u, "SAR_UNKNOWNERR", "the token reports an unknown error"},
    {0x0A000003u, "SAR_NOTSUPPORTYETERR", "not supported by the token"},
    {0x0A000004u, "SAR_FILEERR", "file error in the token"},
    {0x0A000005u, "SAR_INVALIDHANDLEERR", "invalid handle"},
    {0x0A000006u, "SAR_INVALIDPARAMERR", "invalid parameter"},
    {0x0A000007u, "SAR_READFILEERR", "the token cannot read the file"},
    {0x0A000008u, "SAR_WRITEFILEERR", "the token cannot write the file"},
    {0x0A000009u, "SAR_NAMELENERR", "the name has a wrong length"},
    {0x0A00000Au, "SAR_KEYUSAGEERR", "the key may not be used this way"},
    {0x0A00000Bu, "SAR_MODULUSLENERR", "wrong modulus length"},
    {0x0A00000Cu, "SAR_NOTINITIALIZEERR", "the token is not initialised"},
    {0x0A00000Du, "SAR_OBJERR", "object error"},
    {0x0A00000Eu, "SAR_MEMORYERR", "the token is out of memory"},
    {0x0A00000Fu, "SAR_TIMEOUTERR", "timed out"},
    {0x0A000010u, "SAR_INDATALENERR", "input data of a wrong length"},
    {0x0A000011u, "SAR_INDATAERR", "input data wrong"},
    {0x0A000012u, "SAR_GENRANDERR", "the token cannot generate random bytes"},
    {0x0A000013u, "SAR_HASHOBJERR", "digest object error"},
    {0x0A000014u, "SAR_HASHERR", "digest error"},
    {0x0A000015u, "SAR_GENRSAKEYERR", "the token cannot generate the RSA key"},
    {0x0A000016u, "SAR_RSAMODULUSLENERR", "wrong RSA modulus length"},
    {0x0A000017u, "SAR_CSPIMPRTPUBKEYERR", "the public key cannot be imported"},
    {0x0A000018u, "SAR_RSAENCERR", "RSA encryption failed"},
    {0x0A000019u, "SAR_RSADECERR", "RSA decryption failed"},
    {0x0A00001Au, "SAR_HASHNOTEQUALERR", "the digests differ"},
    {0x0A00001Bu, "SAR_KEYNOTFOUNTERR", "key not found"},
    {0x0A00001Cu, "SAR_CERTNOTFOUNTERR", "certificate not found"},
    {0x0A00001Du, "SAR_NOTEXPORTERR", "the object may not be exported"},
    {0x0A00001Eu, "SAR_DECRYPTPADERR", "bad padding after decryption"},
    {0x0A00001Fu, "SAR_MACLENERR", "wrong MAC length"},
    {0x0A000020u, "SAR_BUFFER_TOO_SMALL", "the buffer is too small"},
    {0x0A000021u, "SAR_KEYINFOTYPEERR", "wrong key type"},
    {0x0A000022u, "SAR_NOT_EVENTERR", "no event"},
    {0x0A000023u, "SAR_DEVICE_REMOVED", "the device was removed"},
    {0x0A000024u, "SAR_PIN_INCORRECT", "wrong PIN"},
    {0x0A000025u, "SAR_PIN_LOCKED", "the PIN is blocked"},
    {0x0A000026u, "SAR_PIN_INVALID", "the PIN is not valid"},
    {0x0A000027u, "SAR_PIN_LEN_RANGE", "the PIN length is out of range"},
    {0x0A000028u, "SAR_USER_ALREADY_LOGGED_IN", "already logged in"},
    {0x0A000029u, "SAR_USER_PIN_NOT_INITIALIZED", "the user PIN is not initialised"},
    {0x0A00002Au, "SAR_USER_TYPE_INVALID", "wrong PIN type"},
    {0x0A00002Bu, "SAR_APPLICATION_NAME_INVALID", "the application name is not valid"},
    {0x0A00002Cu, "SAR_APPLICATION_EXISTS", "the application already exists"},
    {0x0A00002Du, "SAR_USER_NOT_LOGGED_IN", "not logged in"},
    {0x0A00002Eu, "SAR_APPLICATION_NOT_EXISTS", "the application does not exist"},
    {0x0A00002Fu, "SAR_FILE_ALREADY_EXIST", "the file already exists"},
    {0x0A000030u, "SAR_NO_ROOM", "no room left on the token"},
    {0x0A000031u, "SAR_FILE_NOT_EXIST", "the file does not exist"},
    {0x0A000032u, "SAR_REACH_MAX_CONTAINER_COUNT", "no more containers fit"},
};

// Linear search by exact value, which needs no sorting of the rows. Codes of the wrong PIN range
// must be filtered out by the caller first, as CodeName and CodeWords both do.
const CodeEntry* Find(u32 rc) {
  for (const CodeEntry& e : kCodes) {
    // The loop variable is a reference, so this is the address of the table row itself, which
    // lives as long as the program. With a copy in the loop, the pointer would dangle after the
    // return.
    if (e.code == rc) return &e;
  }
  // Null means that the code has no row; both callers test for it before they read a member.
  return nullptr;
}

// A wrong PIN carries the tries left in its low four bits.
bool IsWrongPin(u32 rc) { return (rc & ~0xFu) == RC_PIN_WRONG; }

}  // namespace

// Gives the identifier of a code, or null for one that is not known, so callers must test the
// result before printing it or building a string from it. Success is a known code too and yields
// "RC_OK".
const char* CodeName(u32 rc) {
  // The same name for all sixteen values of the range: the number of tries is left to CodeWords
  // and to the last hex digit that DescribeResult prints.
  if (IsWrongPin(rc)) return "RC_PIN_WRONG";
  const CodeEntry* e = Find(rc);
  return e != nullptr ? e->name : nullptr;
}

// Gives the sentence for a code, with the same order of checks and the same null result as
// CodeName, so a code has either both texts or neither.
const char* CodeWords(u32 rc) {
  if (IsWrongPin(rc)) {
    // The position is the number of tries left, so the order of the entries must not change.
    // Sixteen entries cover every value that four bits can hold.
    static const char* const kTries[16] = {
        "wrong PIN, no try left",      "wrong PIN, 1 try left",       "wrong PIN, 2 tries left",
        "wrong PIN, 3 tries left",     "wrong PIN, 4 tries left",     "wrong PIN, 5 tries left",
        "wrong PIN, 6 tries left",     "wrong PIN, 7 tries left",     "wrong PIN, 8 tries left",
        "wrong PIN, 9 tries left",     "wrong PIN, 10 tries left",    "wrong PIN, 11 tries left",
        "wrong PIN, 12 tries left",    "wrong PIN, 13 tries left",    "wrong PIN, 14 tries left",
        "wrong PIN, 15 tries left"};
    // The mask keeps the index within 0 to 15. A code ending in hex digit 3 picks entry 3, "wrong
    // PIN, 3 tries left"; one ending in 0 picks "no try left".
    return kTries[rc & 0xFu];
  }
  const CodeEntry* e = Find(rc);
  return e != nullptr ? e->words : nullptr;
}

// Builds the short form for messages: the number first, then the name if there is one. When
// 0x0A000024 is matched by its driver row, the text is "0x0A000024 SAR_PIN_INCORRECT".
std::string DescribeResult(u32 rc) {
  // The text takes 11 bytes: "0x", eight digits and the closing zero.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", rc);
  const char* name = CodeName(rc);
  // An unknown code leaves the hex number alone; the test also keeps a null pointer from being
  // appended to the string.
  return name != nullptr ? std::string(hex) + " " + name : std::string(hex);
}

}  // namespace obr::cli
