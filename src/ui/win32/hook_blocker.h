// The hook blocker of the PIN dialogs: one debug hook on the dialog thread, called before every
// other hook of that thread, which tells the system not to call the keyboard, message-retrieval,
// mouse and debug hooks that other threads installed. Process-wide (one PIN dialog at a time).
#pragma once
#include "ui/win32/win32_ui.h"

namespace obr::win32ui {

// Whether a hook of kind `hookType` (WH_*) installed by `installerThread` is kept from running
// on `ownThread`.
bool HookBlockerStops(WPARAM hookType, DWORD installerThread, DWORD ownThread);
// The debug hook's procedure (exposed so its decisions can be tested by calling it).
LRESULT CALLBACK HookBlockerProc(int code, WPARAM hookType, LPARAM info);
// Installs the blocker for the calling thread; a second install keeps the first hook. True when
// a blocker is installed.
bool InstallHookBlocker();
void RemoveHookBlocker();
bool HookBlockerInstalled();

}  // namespace obr::win32ui
