// The aux table getter, one of the library's four exports.
#include "crypto/aux_ops.h"

// Fills a structure owned by the caller with the table version and the addresses of the aux
// operations, so that one exported call gives access to them. Nothing is allocated or kept, and a
// null list is refused before any write.
OBR_EXPORT OBR_U32 OBR_API ObrGetAuxFunctionList(ObrAuxFunctionList* pList) {
  if (!pList) return RC_BAD_ARGUMENT;
  pList->version = OBR_AUX_TABLE_VERSION;
  pList->reserved = 0;
  // Assigning by member name lets the compiler reject an operation whose signature differs from
  // its slot.
  pList->ObrAuxDesDecrypt = &ObrAuxDesDecrypt;
  pList->ObrAuxDesEncrypt = &ObrAuxDesEncrypt;
  pList->ObrAuxRsaGenKeyPair = &ObrAuxRsaGenKeyPair;
  pList->ObrAuxRsaPublic = &ObrAuxRsaPublic;
  pList->ObrAuxRsaPrivateCrt = &ObrAuxRsaPrivateCrt;
  pList->ObrAuxHashInit = &ObrAuxHashInit;
  pList->ObrAuxHashSetState = &ObrAuxHashSetState;
  pList->ObrAuxHashUpdate = &ObrAuxHashUpdate;
  pList->ObrAuxHashGetState = &ObrAuxHashGetState;
  pList->ObrAuxHashFinal = &ObrAuxHashFinal;
  pList->ObrAuxGenRandom = &ObrAuxGenRandom;
  pList->ObrAuxBytesToHexW = &ObrAuxBytesToHexW;
  pList->ObrAuxBytesToHex = &ObrAuxBytesToHex;
  pList->ObrAuxHexToBytes = &ObrAuxHexToBytes;
  pList->ObrAuxXorBytes = &ObrAuxXorBytes;
  pList->ObrAuxReverseBytes = &ObrAuxReverseBytes;
  return RC_OK;
}
