// Sibling file names derived from the library's own file name around "API":
// directory (through the last separator), prefix (to the first "API" after it) and suffix (from
// that "API" to the first "." after it). TovikAPI_pelta.dll gives TovikZel_Drv_API_pelta.dll,
// TovikCFG_pelta.bin and TovikExtUI_pelta.dll. On Linux the library patterns end in ".so", and
// TovikAPI_pelta.so has its dialog helper program in TovikUIHelper_pelta (no ending).
#pragma once
#include "base/types.h"

namespace obr {

struct ModulePathParts {
  wchar16 directory[kPathUnits];
  wchar16 prefix[kPathUnits];
  wchar16 suffix[kPathUnits];
};

// 0, or 0xFFFFFFFF when the file name holds no "API" or no "." after it, or a part does not fit.
u32 SplitModulePath(const wchar16* modulePath, ModulePathParts* parts);

enum class Sibling { DriverLibrary, ConfigFile, ExtUiLibrary, UiHelper };

// Builds the full sibling path into a buffer of kPathUnits units: 0 or 0xFFFFFFFF (path of the
// module unreadable, no "API", or the result would not fit).
u32 BuildSiblingPath(Sibling which, const wchar16* modulePath, wchar16* out);
// The same from the library's own module path; BuildDriverLibPath traces a failure.
u32 BuildOwnSiblingPath(Sibling which, wchar16* out);
u32 BuildDriverLibPath(wchar16* out);

}  // namespace obr
