/* Result codes of the four tables. 0 is success; library failures are 0xC045xxxx; PIN outcomes
 * are 0x80C1xxxx carrying an ISO 7816 status word in the low 16 bits. */
#ifndef OBRION_OBR_RESULT_H
#define OBRION_OBR_RESULT_H

#include "obr_types.h"

#define RC_OK                     0x00000000u
#define RC_NOT_INITIALIZED        0xC0450001u /* the token is not initialised (from the driver) */
#define RC_CONNECT_FAILED         0xC0450003u /* an inserted device cannot be connected */
#define RC_INVALID_HANDLE         0xC0450004u /* a handle or context the library does not hold */
#define RC_BAD_ARGUMENT           0xC0450008u /* null pointer, zero or wrong length, bad flag */
#define RC_BAD_PORT               0xC0450009u /* port not 1..32, or no device on it */
#define RC_NOT_SUPPORTED          0xC045000Eu /* algorithm, mode or option not supported */
#define RC_DEVICE_UNKNOWN         0xC045000Fu /* a removed device's name matches no port */
#define RC_NO_FREE_PORT           0xC0450010u /* all 32 ports taken; selection index beyond 31 */
#define RC_BUFFER_TOO_SMALL       0xC0450012u /* buffer or count too small */
#define RC_RSA_FAILED             0xC0450015u /* a software RSA computation failed */
#define RC_SIGNATURE_INVALID      0xC0450016u /* a signature does not verify */
#define RC_KEY_NOT_FOUND          0xC0450018u /* the container holds no such key pair */
#define RC_FILE_OPEN_FAILED       0xC0450019u /* the configuration file cannot be opened */
#define RC_NOT_FOUND              0xC0450020u /* driver library missing; item or object absent */
#define RC_NO_MEMORY              0xC0450021u /* memory exhausted; driver lacks its table export */
#define RC_APP_EXISTS             0xC0450022u
#define RC_APP_NOT_FOUND          0xC0450025u
#define RC_FILE_EXISTS            0xC0450026u
#define RC_FILE_NOT_FOUND         0xC0450027u
#define RC_OBJECT_ERROR           0xC0450029u
#define RC_NO_EVENT               0xC045002Fu /* no device event is waiting */
#define RC_BAD_DATA_LENGTH        0xC0450031u
#define RC_BAD_DATA               0xC0450036u
#define RC_PIN_LENGTH             0xC0451005u
#define RC_MODULE_DIGEST_MISMATCH 0xC0451008u
#define RC_PIN_WRONG              0x80C163C0u /* plus the tries left, 0..15 */
#define RC_NOT_LOGGED_IN          0x80C16982u
#define RC_PIN_LOCKED             0x80C16983u

/* Values that reach callers as they are, besides system error codes and driver codes. */
#define RC_SIBLING_NAME_FAILED    0xFFFFFFFFu /* sibling names cannot be derived */
#define RC_DIALOG_CANCELLED       0xFFFFFFFFu /* a dialog was cancelled */
#define RC_PLAIN_CACHE_ALLOC      8u          /* a port's cache block cannot be allocated */
#define RC_PLAIN_NOT_OFFERED      1u          /* algorithm not offered; device name not held */

/* The codes with a name and the sentence obr prints for each, as X(code, sentence): the library's
 * result names and obr's explanations are expanded from these lists (a unit test holds them
 * against the #defines above). RC_PIN_WRONG stands for sixteen values and RC_DIALOG_CANCELLED
 * shares its value with RC_SIBLING_NAME_FAILED, so both are named where they are looked up. */
#define OBR_RESULTS(X) \
  X(RC_OK, "success") \
  X(RC_NOT_INITIALIZED, "the token is not initialised") \
  X(RC_CONNECT_FAILED, "an inserted device cannot be connected") \
  X(RC_INVALID_HANDLE, "a handle or context the library does not hold") \
  X(RC_BAD_ARGUMENT, "an argument is missing, of a wrong length or outside its set") \
  X(RC_BAD_PORT, "no device on the port") \
  X(RC_NOT_SUPPORTED, "algorithm, mode or option not supported") \
  X(RC_DEVICE_UNKNOWN, "a removed device matches no port") \
  X(RC_NO_FREE_PORT, "all 32 ports are taken") \
  X(RC_BUFFER_TOO_SMALL, "the buffer is too small") \
  X(RC_RSA_FAILED, "a software RSA computation failed") \
  X(RC_SIGNATURE_INVALID, "the signature does not verify") \
  X(RC_KEY_NOT_FOUND, "the container holds no such key pair") \
  X(RC_FILE_OPEN_FAILED, "the configuration file cannot be opened") \
  X(RC_NOT_FOUND, "not found (the token driver library, an item or an object)") \
  X(RC_NO_MEMORY, "out of memory, or the driver lacks its table export") \
  X(RC_APP_EXISTS, "the application already exists") \
  X(RC_APP_NOT_FOUND, "the application does not exist") \
  X(RC_FILE_EXISTS, "the file already exists") \
  X(RC_FILE_NOT_FOUND, "the file does not exist") \
  X(RC_OBJECT_ERROR, "object error reported by the token") \
  X(RC_NO_EVENT, "no device event is waiting") \
  X(RC_BAD_DATA_LENGTH, "input data of a wrong length") \
  X(RC_BAD_DATA, "input data wrong") \
  X(RC_PIN_LENGTH, "the PIN length is out of range") \
  X(RC_MODULE_DIGEST_MISMATCH, \
    "the extension UI module's digest differs from the configured one") \
  X(RC_NOT_LOGGED_IN, "security status not satisfied: log in first") \
  X(RC_PIN_LOCKED, "the PIN is blocked") \
  X(RC_SIBLING_NAME_FAILED, \
    "the library's file name holds no \"API\", so its sibling files cannot be named")
/* Values with a name but no sentence of obr's: X(code). */
#define OBR_PLAIN_RESULTS(X) \
  X(RC_PLAIN_CACHE_ALLOC) \
  X(RC_PLAIN_NOT_OFFERED)

/* The token driver codes (SAR_*, obr_driver.h) that the library passes through unchanged. */
#define OBR_DRIVER_RESULTS(X) \
  X(SAR_FAIL, "the token reports a failure") \
  X(SAR_UNKNOWNERR, "the token reports an unknown error") \
  X(SAR_NOTSUPPORTYETERR, "not supported by the token") \
  X(SAR_FILEERR, "file error in the token") \
  X(SAR_INVALIDHANDLEERR, "invalid handle") \
  X(SAR_INVALIDPARAMERR, "invalid parameter") \
  X(SAR_READFILEERR, "the token cannot read the file") \
  X(SAR_WRITEFILEERR, "the token cannot write the file") \
  X(SAR_NAMELENERR, "the name has a wrong length") \
  X(SAR_KEYUSAGEERR, "the key may not be used this way") \
  X(SAR_MODULUSLENERR, "wrong modulus length") \
  X(SAR_NOTINITIALIZEERR, "the token is not initialised") \
  X(SAR_OBJERR, "object error") \
  X(SAR_MEMORYERR, "the token is out of memory") \
  X(SAR_TIMEOUTERR, "timed out") \
  X(SAR_INDATALENERR, "input data of a wrong length") \
  X(SAR_INDATAERR, "input data wrong") \
  X(SAR_GENRANDERR, "the token cannot generate random bytes") \
  X(SAR_HASHOBJERR, "digest object error") \
  X(SAR_HASHERR, "digest error") \
  X(SAR_GENRSAKEYERR, "the token cannot generate the RSA key") \
  X(SAR_RSAMODULUSLENERR, "wrong RSA modulus length") \
  X(SAR_CSPIMPRTPUBKEYERR, "the public key cannot be imported") \
  X(SAR_RSAENCERR, "RSA encryption failed") \
  X(SAR_RSADECERR, "RSA decryption failed") \
  X(SAR_HASHNOTEQUALERR, "the digests differ") \
  X(SAR_KEYNOTFOUNTERR, "key not found") \
  X(SAR_CERTNOTFOUNTERR, "certificate not found") \
  X(SAR_NOTEXPORTERR, "the object may not be exported") \
  X(SAR_DECRYPTPADERR, "bad padding after decryption") \
  X(SAR_MACLENERR, "wrong MAC length") \
  X(SAR_BUFFER_TOO_SMALL, "the buffer is too small") \
  X(SAR_KEYINFOTYPEERR, "wrong key type") \
  X(SAR_NOT_EVENTERR, "no event") \
  X(SAR_DEVICE_REMOVED, "the device was removed") \
  X(SAR_PIN_INCORRECT, "wrong PIN") \
  X(SAR_PIN_LOCKED, "the PIN is blocked") \
  X(SAR_PIN_INVALID, "the PIN is not valid") \
  X(SAR_PIN_LEN_RANGE, "the PIN length is out of range") \
  X(SAR_USER_ALREADY_LOGGED_IN, "already logged in") \
  X(SAR_USER_PIN_NOT_INITIALIZED, "the user PIN is not initialised") \
  X(SAR_USER_TYPE_INVALID, "wrong PIN type") \
  X(SAR_APPLICATION_NAME_INVALID, "the application name is not valid") \
  X(SAR_APPLICATION_EXISTS, "the application already exists") \
  X(SAR_USER_NOT_LOGGED_IN, "not logged in") \
  X(SAR_APPLICATION_NOT_EXISTS, "the application does not exist") \
  X(SAR_FILE_ALREADY_EXIST, "the file already exists") \
  X(SAR_NO_ROOM, "no room left on the token") \
  X(SAR_FILE_NOT_EXIST, "the file does not exist") \
  X(SAR_REACH_MAX_CONTAINER_COUNT, "no more containers fit")

#endif
