// DllMain: process attach and detach; thread notifications change nothing.
//
// Detach runs under the loader lock. With a non-null reserved argument the process is ending and
// its other threads are already gone; otherwise (FreeLibrary) the event thread is stopped through
// its flag hand-shake, because waiting for the thread itself to end would need the loader lock
// that this thread holds.
#include <windows.h>

#include "lifecycle/attach.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return obr::OnProcessAttach(instance) ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      obr::OnProcessDetach(reserved != nullptr);
      return TRUE;
    default:  // DLL_THREAD_ATTACH, DLL_THREAD_DETACH
      return TRUE;
  }
}
