// The debug channel on Windows: debugger output, shown by a debugger or DebugView (under Wine:
// WINEDEBUG=+debugstr).
#include <windows.h>

#include "platform/platform.h"

namespace obr::platform {

void DebugChannel(const char* text) {
  if (text == nullptr) return;
  const DWORD saved = GetLastError();  // the trace writers promise to leave it alone
  OutputDebugStringA(text);
  ::SetLastError(saved);
}

}  // namespace obr::platform
