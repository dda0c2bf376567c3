// The aux table getter, one of the library's four exports.
#include "base/frame_guard.h"
#include "crypto/aux_ops.h"

OBR_EXPORT OBR_U32 OBR_API ObrGetAuxFunctionList(ObrAuxFunctionList* pList) {
  if (!pList) return RC_BAD_ARGUMENT;
  pList->version = OBR_AUX_TABLE_VERSION;
  pList->reserved = 0;
  pList->ObrAuxDesDecrypt = obr::GuardedQuiet<&ObrAuxDesDecrypt>;
  pList->ObrAuxDesEncrypt = obr::GuardedQuiet<&ObrAuxDesEncrypt>;
  pList->ObrAuxRsaGenKeyPair = obr::GuardedQuiet<&ObrAuxRsaGenKeyPair>;
  pList->ObrAuxRsaPublic = obr::GuardedQuiet<&ObrAuxRsaPublic>;
  pList->ObrAuxRsaPrivateCrt = obr::GuardedQuiet<&ObrAuxRsaPrivateCrt>;
  pList->ObrAuxHashInit = obr::GuardedQuiet<&ObrAuxHashInit>;
  pList->ObrAuxHashSetState = obr::GuardedQuiet<&ObrAuxHashSetState>;
  pList->ObrAuxHashUpdate = obr::GuardedQuiet<&ObrAuxHashUpdate>;
  pList->ObrAuxHashGetState = obr::GuardedQuiet<&ObrAuxHashGetState>;
  pList->ObrAuxHashFinal = obr::GuardedQuiet<&ObrAuxHashFinal>;
  pList->ObrAuxGenRandom = obr::GuardedQuiet<&ObrAuxGenRandom>;
  pList->ObrAuxBytesToHexW = obr::GuardedQuiet<&ObrAuxBytesToHexW>;
  pList->ObrAuxBytesToHex = obr::GuardedQuiet<&ObrAuxBytesToHex>;
  pList->ObrAuxHexToBytes = obr::GuardedQuiet<&ObrAuxHexToBytes>;
  pList->ObrAuxXorBytes = obr::GuardedQuiet<&ObrAuxXorBytes>;
  pList->ObrAuxReverseBytes = obr::GuardedQuiet<&ObrAuxReverseBytes>;
  return RC_OK;
}
