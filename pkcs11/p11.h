// The PKCS #11 declarations this module is built against: p11-kit's pkcs11.h, which gives the
// standard's names, the cdecl calling convention and, on Windows, the structure packing of 1.
// CRYPTOKI_EXPORTS makes the Windows build export every C_* name.
#pragma once
#define CRYPTOKI_EXPORTS 1
#include <p11-kit/pkcs11.h>

#include "obrion_pkcs11.h"
