#include "channel.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>

namespace obr::helper {

namespace proto = uimodel::helper;

bool SocketPresent() {
  struct stat st {};
  return ::fstat(kSocketFd, &st) == 0 && S_ISSOCK(st.st_mode);
}

namespace {
bool ReadFull(u8* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(kSocketFd, out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}
}  // namespace

bool ReadMessage(SecretBytes& payload) {
  u8 head[proto::kLengthBytes];
  u32 length = 0;
  if (!ReadFull(head, sizeof head) || !proto::MessageLength(head, &length)) return false;
  payload.assign(length, 0);
  return ReadFull(payload.data(), length);
}

bool SendMessage(const SecretBytes& message) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t r = ::send(kSocketFd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<std::size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

void Note(const std::u16string& text) {
  SecretBytes message;
  proto::EncodeNote(text, message);
  SendMessage(message);
}

void Note(const char* ascii) {
  std::u16string text;
  for (const char* p = ascii; *p != 0; ++p) text.push_back(static_cast<unsigned char>(*p));
  Note(text);
}

}  // namespace obr::helper
