/* The Windows module as a client sees it: loaded with LoadLibrary, entered through the cdecl
 * C_GetFunctionList, driven over a virtual token that obr.exe makes in a store of this test's
 * own. Usage: pkcs11_module_test STAGE_DIR. Prints each check; exit status 0 when all pass. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <p11-kit/pkcs11.h>

static int failures = 0;

static void Check(int ok, const char* what, CK_RV rv) {
  printf("%s %s (0x%lX)\n", ok ? "ok  " : "FAIL", what, (unsigned long)rv);
  if (!ok) ++failures;
}

int main(int argc, char** argv) {
  char path[MAX_PATH * 2], store[MAX_PATH], cmd[MAX_PATH * 4], tmp[MAX_PATH];
  CK_FUNCTION_LIST_PTR f = NULL;
  CK_SLOT_ID slots[8];
  CK_ULONG count = 8, n = 0;
  CK_TOKEN_INFO info;
  CK_SESSION_HANDLE s = 0;
  CK_RV rv;
  if (argc < 2) {
    fprintf(stderr, "usage: %s STAGE_DIR\n", argv[0]);
    return 2;
  }
  /* A Unix path from CTest names the same folder on Wine's Z: drive. */
  char stage[MAX_PATH * 2];
  snprintf(stage, sizeof stage, "%s%s", argv[1][0] == '/' ? "Z:" : "", argv[1]);
  argv[1] = stage;
  GetTempPathA(sizeof tmp, tmp);
  snprintf(store, sizeof store, "%sobr-p11-%lu", tmp, (unsigned long)GetCurrentProcessId());
  snprintf(cmd, sizeof cmd, "OBR_TOKEN_STORE=%s", store);
  _putenv(cmd);
  snprintf(cmd, sizeof cmd, "\"%s\\obr.exe\" token create p11-win >NUL", argv[1]);
  Check(system(cmd) == 0, "obr.exe token create", 0);

  snprintf(path, sizeof path, "%s\\obrion-pkcs11.dll", argv[1]);
  HMODULE module = LoadLibraryA(path);
  Check(module != NULL, "LoadLibrary obrion-pkcs11.dll", 0);
  if (module == NULL) return 1;
  CK_C_GetFunctionList get = (CK_C_GetFunctionList)(void*)GetProcAddress(module, "C_GetFunctionList");
  Check(get != NULL, "C_GetFunctionList exported undecorated", 0);
  if (get == NULL) return 1;
  rv = get(&f);
  Check(rv == CKR_OK && f != NULL && f->version.major == 2 && f->version.minor == 40,
        "C_GetFunctionList gives version 2.40", rv);
  rv = f->C_GetSlotList(CK_TRUE, slots, &count);
  Check(rv == CKR_CRYPTOKI_NOT_INITIALIZED, "before C_Initialize", rv);
  rv = f->C_Initialize(NULL);
  Check(rv == CKR_OK, "C_Initialize", rv);
  count = 8;
  rv = f->C_GetSlotList(CK_TRUE, slots, &count);
  Check(rv == CKR_OK && count == 1 && slots[0] == 0x101, "one slot 0x101", rv);
  rv = f->C_GetTokenInfo(slots[0], &info);
  Check(rv == CKR_OK && memcmp(info.label, "DEFAULT ", 8) == 0 &&
            (info.flags & CKF_TOKEN_INITIALIZED) && (info.flags & CKF_USER_PIN_TO_BE_CHANGED),
        "token label and flags", rv);
  rv = f->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL, &s);
  Check(rv == CKR_OK, "C_OpenSession", rv);
  rv = f->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR) "000000", 6);
  Check(rv == CKR_PIN_INCORRECT, "wrong PIN", rv);
  f->C_GetTokenInfo(slots[0], &info);
  Check((info.flags & CKF_USER_PIN_COUNT_LOW) != 0, "tries left shown", 0);
  rv = f->C_Login(s, CKU_USER, (CK_UTF8CHAR_PTR) "123456", 6);
  Check(rv == CKR_OK, "C_Login", rv);

  {
    CK_ULONG bits = 1024;
    CK_BYTE id[] = {0x01};
    CK_ATTRIBUTE pub[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_ID, id, sizeof id}};
    CK_ATTRIBUTE pri[] = {{CKA_ID, id, sizeof id}};
    CK_MECHANISM gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, NULL, 0};
    CK_MECHANISM sha = {CKM_SHA256_RSA_PKCS, NULL, 0};
    CK_OBJECT_HANDLE hPub = 0, hPri = 0;
    CK_BYTE sig[256];
    CK_ULONG sigLen = sizeof sig;
    rv = f->C_GenerateKeyPair(s, &gen, pub, 2, pri, 1, &hPub, &hPri);
    Check(rv == CKR_OK, "C_GenerateKeyPair RSA-1024", rv);
    rv = f->C_SignInit(s, &sha, hPri);
    if (rv == CKR_OK) rv = f->C_Sign(s, (CK_BYTE_PTR) "abc", 3, sig, &sigLen);
    Check(rv == CKR_OK && sigLen == 128, "C_Sign SHA256-RSA-PKCS", rv);
    rv = f->C_VerifyInit(s, &sha, hPub);
    if (rv == CKR_OK) rv = f->C_Verify(s, (CK_BYTE_PTR) "abc", 3, sig, sigLen);
    Check(rv == CKR_OK, "C_Verify", rv);
    rv = f->C_VerifyInit(s, &sha, hPub);
    if (rv == CKR_OK) rv = f->C_Verify(s, (CK_BYTE_PTR) "abd", 3, sig, sigLen);
    Check(rv == CKR_SIGNATURE_INVALID, "C_Verify of other data", rv);
  }
  {
    static const CK_BYTE expect[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                       0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                       0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    CK_MECHANISM sha = {CKM_SHA256, NULL, 0};
    CK_BYTE out[32];
    CK_ULONG outLen = sizeof out;
    rv = f->C_DigestInit(s, &sha);
    if (rv == CKR_OK) rv = f->C_DigestUpdate(s, (CK_BYTE_PTR) "a", 1);
    if (rv == CKR_OK) rv = f->C_DigestUpdate(s, (CK_BYTE_PTR) "bc", 2);
    if (rv == CKR_OK) rv = f->C_DigestFinal(s, out, &outLen);
    Check(rv == CKR_OK && outLen == 32 && memcmp(out, expect, 32) == 0, "multi-part SHA-256", rv);
  }
  {
    CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls}};
    CK_OBJECT_HANDLE found[4];
    rv = f->C_FindObjectsInit(s, t, 1);
    if (rv == CKR_OK) rv = f->C_FindObjects(s, found, 4, &n);
    f->C_FindObjectsFinal(s);
    Check(rv == CKR_OK && n == 1, "one public key found", rv);
  }
  rv = f->C_Finalize(NULL);
  Check(rv == CKR_OK, "C_Finalize", rv);
  rv = f->C_GetSlotList(CK_TRUE, slots, &count);
  Check(rv == CKR_CRYPTOKI_NOT_INITIALIZED, "after C_Finalize", rv);
  FreeLibrary(module);
  snprintf(cmd, sizeof cmd, "rmdir /s /q \"%s\"", store);
  system(cmd);
  printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
