// The debug channel on Linux is the system log at LOG_DEBUG (facility LOG_USER, the program's
// name as ident). Most system loggers drop debug messages unless configured to keep them, e.g.
// with rsyslog "user.debug /var/log/obrion-debug.log", or read them with `journalctl -p debug`.
// The line's own end is removed: the logger frames each message itself.
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace obr::platform {

void DebugChannel(const char* text) {
  if (text == nullptr) return;
  const int saved = errno;  // the trace writers promise to leave the last-error value alone
  int len = static_cast<int>(std::strlen(text));
  while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
  syslog(LOG_USER | LOG_DEBUG, "%.*s", len, text);
  errno = saved;
}

}  // namespace obr::platform
