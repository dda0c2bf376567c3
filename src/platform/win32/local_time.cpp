// Local wall-clock time on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace obr::platform {

LocalTime Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace obr::platform
