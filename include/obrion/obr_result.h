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

#endif
