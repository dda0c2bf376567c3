/* A plain C99 host: proves that the public headers compile as C and that a C caller reaches the
 * library's four tables through its undecorated exports.
 *
 *   c_host <path of the library>
 *
 * One line per check; the exit status is the number of failed checks (0 = all passed), or 2
 * when the library cannot be loaded at all. The library is not unloaded: the process ends. */
#include <stdio.h>
#include <string.h>

#include "obrion/obrion.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

typedef OBR_U32 (OBR_API *HostGetAux)(ObrAuxFunctionList* pList);
typedef OBR_U32 (OBR_API *HostGetCfg)(ObrCfgFunctionList* pList);

static int g_failures = 0;

static void Check(int ok, const char* what, OBR_U32 got, OBR_U32 expected) {
  if (ok) {
    printf("ok   %s: 0x%08lX\n", what, (unsigned long)got);
  } else {
    printf("FAIL %s: 0x%08lX, expected 0x%08lX\n", what, (unsigned long)got,
           (unsigned long)expected);
    ++g_failures;
  }
}

static void CheckValue(const char* what, OBR_U32 got, OBR_U32 expected) {
  Check(got == expected, what, got, expected);
}

static void CheckFilled(const char* what, int filled) {
  if (filled) {
    printf("ok   %s: filled\n", what);
  } else {
    printf("FAIL %s: empty\n", what);
    ++g_failures;
  }
}

/* The address of an export. ISO C has no conversion between object and function pointers, so the
 * address is copied into the caller's function pointer byte for byte. */
static int FindExport(void* module, const char* name, void* fnOut, size_t fnSize) {
#ifdef _WIN32
  FARPROC address = GetProcAddress((HMODULE)module, name);
#else
  void* address = dlsym(module, name);
#endif
  if (address == NULL || fnSize != sizeof address) {
    printf("FAIL export %s: not found\n", name);
    ++g_failures;
    return 0;
  }
  memcpy(fnOut, &address, fnSize);
  printf("ok   export %s: found\n", name);
  return 1;
}

static void CheckMainTable(PFN_ObrGetFunctionList getList) {
  ObrFunctionList list;
  OBR_U32 rc;

  CheckValue("ObrGetFunctionList(null)", getList(NULL), RC_BAD_ARGUMENT);

  memset(&list, 0, sizeof list);
  list.u4Major = 1;
  list.u4Minor = 2;
  rc = getList(&list);
  CheckValue("ObrGetFunctionList(1.2)", rc, RC_OK);
  CheckValue("granted major", (OBR_U32)list.u4Major, 1);
  CheckValue("granted minor", (OBR_U32)list.u4Minor, 2);
  CheckFilled("slot 2 ObrWaitForDevEvent", list.ObrWaitForDevEvent != NULL);
  CheckFilled("slot 76 ObrGetDevPort", list.ObrGetDevPort != NULL);
  CheckFilled("slot 77 ObrGetDevName", list.ObrGetDevName != NULL);
  CheckFilled("slot 78", list.pReserved78 != NULL);
  CheckFilled("slot 79", list.pReserved79 != NULL);
  CheckFilled("slot 80 ObrGetAdminPinInfo", list.ObrGetAdminPinInfo != NULL);
}

static void CheckAuxTable(HostGetAux getList) {
  ObrAuxFunctionList list;
  CheckValue("ObrGetAuxFunctionList(null)", getList(NULL), RC_BAD_ARGUMENT);
  memset(&list, 0, sizeof list);
  CheckValue("ObrGetAuxFunctionList", getList(&list), RC_OK);
  CheckFilled("aux first operation", list.ObrAuxDesDecrypt != NULL);
}

static void CheckCfgTable(HostGetCfg getList) {
  ObrCfgFunctionList list;
  CheckValue("ObrGetCFGFunctionList(null)", getList(NULL), RC_BAD_ARGUMENT);
  memset(&list, 0, sizeof list);
  CheckValue("ObrGetCFGFunctionList", getList(&list), RC_OK);
  CheckFilled("cfg first operation", list.ObrCfgOpen != NULL);
}

static void CheckUiTable(PFN_ObrGetUIFunctionList getList) {
  ObrUIFunctionList list;
  memset(&list, 0xA5, sizeof list); /* the getter clears what it does not fill */
  CheckValue("ObrGetUIFunctionList (answers 1)", getList(&list), 1);
  CheckValue("UI version", (OBR_U32)list.u4Version, OBR_UI_VERSION);
  CheckFilled("UI first operation", list.ObrUISelectDev != NULL);
  Check(list.pReserved11 == NULL, "UI slot 11 cleared", (OBR_U32)(OBR_ENTRY)list.pReserved11, 0);
}

int main(int argc, char** argv) {
  void* module;
  PFN_ObrGetFunctionList getMain = NULL;
  HostGetAux getAux = NULL;
  HostGetCfg getCfg = NULL;
  PFN_ObrGetUIFunctionList getUi = NULL;

  if (argc != 2) {
    fprintf(stderr, "usage: c_host <library path>\n");
    return 2;
  }
#ifdef _WIN32
  module = (void*)LoadLibraryA(argv[1]);
#else
  module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
#endif
  if (module == NULL) {
    printf("FAIL load %s\n", argv[1]);
    return 2;
  }
  printf("ok   load %s\n", argv[1]);

  if (FindExport(module, "ObrGetFunctionList", &getMain, sizeof getMain)) CheckMainTable(getMain);
  if (FindExport(module, "ObrGetAuxFunctionList", &getAux, sizeof getAux)) CheckAuxTable(getAux);
  if (FindExport(module, "ObrGetCFGFunctionList", &getCfg, sizeof getCfg)) CheckCfgTable(getCfg);
  if (FindExport(module, "ObrGetUIFunctionList", &getUi, sizeof getUi)) CheckUiTable(getUi);

  printf("%s: %d failed\n", g_failures ? "FAILED" : "PASSED", g_failures);
  return g_failures > 125 ? 125 : g_failures;
}
