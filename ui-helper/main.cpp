// TovikUIHelper: the library's dialogs on Linux, one dialog per run. The library starts it
// beside itself with a socket on descriptor 3 and sends one request; the helper shows that
// dialog, answers, and exits. A PIN lives only in the model's record, in locked memory, and in
// the answer on its way back; both are wiped before the helper ends, and the helper can neither
// dump core nor be read by a debugger of the same user.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include <QApplication>
#include <QSocketNotifier>

#include "base/secure_wipe.h"
#include "channel.h"
#include "dialog_common.h"
#include "other_dialogs.h"
#include "pin_dialog.h"
#include "uimodel/helper_protocol.h"
#include "uimodel/pin_entry.h"

namespace {

namespace proto = obr::uimodel::helper;
using obr::uimodel::PinEntryRecord;

// The PIN record and the answer, on pages of their own that are locked against swapping.
constexpr std::size_t kLockedBytes = 2 * 4096;
alignas(4096) unsigned char g_locked[kLockedBytes];
static_assert(sizeof(PinEntryRecord) + sizeof(proto::Answer) + 64 <= kLockedBytes);

PinEntryRecord* g_record = nullptr;

void WipeLocked() { obr::WipeSecret(g_locked, sizeof g_locked); }

// The library went away (its end of the socket closed): nobody waits for an answer.
void WatchForHangUp(QObject* owner) {
  auto* notifier = new QSocketNotifier(obr::helper::kSocketFd, QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier] {
    char byte = 0;
    const ssize_t r = ::recv(obr::helper::kSocketFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r > 0) {
      notifier->setEnabled(false);  // nothing more is expected; a stray byte is ignored
      return;
    }
    if (g_record != nullptr) g_record->~PinEntryRecord();
    WipeLocked();
    ::_exit(1);
  });
}

}  // namespace

int main(int argc, char** argv) {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const struct rlimit noCore = {0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  if (!obr::helper::SocketPresent()) {
    std::fprintf(stderr, "%s: the library's dialog helper; it is started by the library only\n",
                 argc > 0 ? argv[0] : "TovikUIHelper");
    return 2;
  }
  const bool locked = ::mlock(g_locked, sizeof g_locked) == 0;

  obr::SecretBytes payload;
  proto::Request request;
  if (!obr::helper::ReadMessage(payload) ||
      !proto::DecodeRequest(payload.data(), payload.size(), &request)) {
    obr::helper::Note("malformed request");
    return 1;
  }
  if (request.kind == proto::Kind::kClose) return 0;
  if (!locked) obr::helper::Note("the PIN memory could not be locked (RLIMIT_MEMLOCK)");

  QApplication app(argc, argv);
  QApplication::setApplicationName("TovikUIHelper");
  QApplication::setQuitOnLastWindowClosed(false);

  auto* answer = new (g_locked + sizeof(PinEntryRecord) + 32) proto::Answer();
  switch (request.kind) {
    case proto::Kind::kPinDialog: {
      g_record = new (g_locked) PinEntryRecord();
      {
        obr::helper::PinDialog dialog(request, *g_record);
        WatchForHangUp(&dialog);
        dialog.adjustSize();
        obr::helper::CentreOnScreen(&dialog);
        dialog.exec();
      }
      answer->outcome = g_record->m_bConfirmed ? proto::kOutcomeOk : proto::kOutcomeCancel;
      if (g_record->m_bConfirmed) {
        answer->pinCount = g_record->m_u4EditCount;
        std::memcpy(answer->pins, g_record->m_szPin, sizeof answer->pins);
      }
      g_record->~PinEntryRecord();
      g_record = nullptr;
      break;
    }
    case proto::Kind::kSelect: {
      QObject owner;
      WatchForHangUp(&owner);
      obr::helper::RunSelectDialog(request, answer);
      break;
    }
    case proto::Kind::kMessage: {
      QObject owner;
      WatchForHangUp(&owner);
      obr::helper::RunMessageBox(request, answer);
      break;
    }
    case proto::Kind::kInfo: obr::helper::RunInfoNote(request, answer); break;
    default: break;
  }
  obr::SecretBytes message;
  proto::EncodeAnswer(*answer, message);
  answer->~Answer();
  WipeLocked();
  const bool sent = obr::helper::SendMessage(message);
  return sent ? 0 : 1;
}
