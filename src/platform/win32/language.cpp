// The system default language identifier on Windows (the system's, not the user's).
#include <windows.h>

#include "platform/platform.h"

namespace obr::platform {

u16 SystemDefaultLangId() { return GetSystemDefaultLangID(); }

}  // namespace obr::platform
