// DllMain: process attach (which also puts the built-in dialogs in place) and detach; thread
// notifications change nothing.
//
// Detach runs under the loader lock. With a non-null reserved argument the process is ending and
// its other threads are already gone; otherwise (FreeLibrary) the event thread is stopped through
// its flag hand-shake, because waiting for the thread itself to end would need the loader lock
// that this thread holds.
#include <windows.h>

#include "lifecycle/attach.h"
#include "ui/win32/win32_dialogs.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!obr::OnProcessAttach(instance)) return FALSE;
      obr::win32ui::InstallWin32Dialogs(instance);
      return TRUE;
    case DLL_PROCESS_DETACH:
      obr::OnProcessDetach(reserved != nullptr);
      return TRUE;
    default:  // DLL_THREAD_ATTACH, DLL_THREAD_DETACH
      return TRUE;
  }
}
