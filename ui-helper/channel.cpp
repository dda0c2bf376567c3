/*
 * Moves length-prefixed messages over one fixed descriptor: reading takes the header first and
 * sizes the body from it, and both notes end in SendMessage.
 */
#include "channel.h"

#include <sys/stat.h>

#include "platform/posix/stream_socket.h"

namespace obr::helper {

namespace proto = uimodel::helper;

bool SocketPresent() {
  struct stat st {};
  return ::fstat(kSocketFd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool ReadMessage(SecretBytes& payload) {
  u8 head[proto::kLengthBytes];
  u32 length = 0;
  if (!platform::ReceiveAll(kSocketFd, head, sizeof head)) return false;
  // The header is judged before the buffer is sized, so a refused length allocates nothing.
  if (!proto::MessageLength(head, &length)) return false;
  payload.assign(length, 0);
  return platform::ReceiveAll(kSocketFd, payload.data(), length);
}

bool SendMessage(const SecretBytes& message) {
  return platform::SendAll(kSocketFd, message.data(), message.size());
}

void Note(const std::u16string& text) {
  SecretBytes message;
  proto::EncodeNote(text, message);
  SendMessage(message);
}

void Note(const char* ascii) {
  std::u16string text;
  // Without the cast, where char is signed, byte 0xE9 would widen to 0xFFE9 instead of 0x00E9.
  for (const char* p = ascii; *p != 0; ++p) text.push_back(static_cast<unsigned char>(*p));
  Note(text);
}

}  // namespace obr::helper
