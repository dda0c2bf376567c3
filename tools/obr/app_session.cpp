// Opening applications, reading PINs and logging in, for the app, pin and file commands.
#include "app_session.h"

#include <vector>

#include "devices.h"
#include "obrion/obr_driver.h"
#include "obrion/obr_result.h"
#include "obrion/obr_ui.h"

namespace obr::cli {

bool Enumerate(Cli& cli, const ObrFunctionList*& main) {
  main = cli.Main();
  if (main == nullptr) return false;
  std::vector<u32> ports;
  return ListPorts(cli, *main, ports);
}

int OpenApp(Cli& cli, u32 port, const std::string& name, AppSession& s) {
  if (!Enumerate(cli, s.main)) return kExitFailed;
  s.port = port;
  s.name = name;
  const u32 rc = s.main->ObrOpenApp(port, name.c_str(), &s.app);
  if (rc == RC_APP_NOT_FOUND)
    return ReportFailure(cli, "ObrOpenApp", rc,
                         "there is no application \"" + name + "\" on port " + std::to_string(port));
  if (rc != 0) return ReportPortFailure(cli, "ObrOpenApp", rc, port);
  return kExitOk;
}

namespace {

// What the PIN dialogs are told: the application PINs' lengths, obr's own language.
ObrPinCtx DialogContext() {
  ObrPinCtx ctx{};
  ctx.m_u4MaxPinLen = 16;
  ctx.m_u4MinPinLen = 6;
  ctx.m_u4LangId = OBR_LANG_EN;
  ctx.m_hParent = 0;
  return ctx;
}

u32 DialogPinType(u32 pinType) { return pinType == OBR_PIN_ADMIN ? OBR_UI_PIN_ADMIN : OBR_UI_PIN_USER; }

// Capacity of a PIN from a dialog: the dialogs keep at most 32 characters, and the NUL.
constexpr u32 kDialogPinCapacity = 33;

// 0xFFFFFFFF is also RC_SIBLING_NAME_FAILED; from a dialog it is the cancel.
int DialogFailure(Cli& cli, const char* op, u32 rc, const std::string& what) {
  if (rc == RC_DIALOG_CANCELLED) return ReportFailureAs(cli, op, rc, "RC_DIALOG_CANCELLED", DialogWords(rc, what));
  return ReportFailure(cli, op, rc);
}

// Takes a PIN of `length` bytes out of a dialog's buffer.
void TakePin(SecretBytes& buffer, u32 length, SecretString& pin) {
  if (length >= buffer.size()) length = 0;
  pin.assign(reinterpret_cast<const char*>(buffer.data()), length);
}

int DialogPin(Cli& cli, u32 pinType, const std::string& what, SecretString& pin) {
  const u32 rc = AskPinDialog(cli, pinType, pin);
  if (rc == RC_NOT_SUPPORTED) return kExitFailed;
  if (rc != 0) return DialogFailure(cli, "ObrUIGetPin", rc, what);
  if (pin.empty()) return ReportError(cli, "ObrUIGetPin", "no " + what + " was entered");
  return kExitOk;
}

}  // namespace

std::string DialogWords(u32 rc, const std::string& what) {
  if (rc != RC_DIALOG_CANCELLED) return std::string();
  return "no " + what + " from the dialog: it was cancelled, or no PIN dialog can be shown here";
}

u32 AskPinDialog(Cli& cli, u32 pinType, SecretString& pin) {
  pin.clear();
  const ObrUIFunctionList* ui = cli.Ui();
  if (ui == nullptr) return RC_NOT_SUPPORTED;
  const ObrPinCtx ctx = DialogContext();
  SecretBytes buffer(kDialogPinCapacity, 0);
  u32 length = kDialogPinCapacity;
  const u32 rc = ui->ObrUIGetPin(&ctx, DialogPinType(pinType), reinterpret_cast<char*>(buffer.data()), &length);
  if (rc == 0) TakePin(buffer, length, pin);
  return rc;
}

int DialogChangePin(Cli& cli, u32 pinType, SecretString& old, SecretString& fresh) {
  const ObrUIFunctionList* ui = cli.Ui();
  if (ui == nullptr) return kExitFailed;
  const ObrPinCtx ctx = DialogContext();
  SecretBytes oldBuffer(kDialogPinCapacity, 0), newBuffer(kDialogPinCapacity, 0);
  u32 oldLength = kDialogPinCapacity, newLength = kDialogPinCapacity;
  const u32 rc = ui->ObrUIGetChangePin(&ctx, DialogPinType(pinType), reinterpret_cast<char*>(oldBuffer.data()),
                                       &oldLength, reinterpret_cast<char*>(newBuffer.data()), &newLength);
  if (rc != 0) return DialogFailure(cli, "ObrUIGetChangePin", rc, PinName(pinType));
  TakePin(oldBuffer, oldLength, old);
  TakePin(newBuffer, newLength, fresh);
  if (old.empty() || fresh.empty()) return ReportError(cli, "ObrUIGetChangePin", "no PIN was entered");
  return kExitOk;
}

int ReadPin(Cli& cli, const std::string& command, const std::string& file, const std::string& what,
            bool confirm, SecretString& pin, u32 dialogPin) {
  pin.clear();
  if (!file.empty()) {
    SecretBytes bytes;
    std::string error;
    if (!ReadInput(file, bytes, error)) return ReportError(cli, command, error);
    // The first line is the PIN; a line end (LF or CR LF) behind it is not part of it.
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != '\n' && bytes[n] != '\r') ++n;
    pin.assign(reinterpret_cast<const char*>(bytes.data()), n);
    if (pin.empty())
      return ReportError(cli, command, "the " + what + " file " + (file == "-" ? "(standard input)" : file) +
                                           " holds no PIN on its first line");
    return kExitOk;
  }
  if (cli.gui && dialogPin != kNoDialog && !confirm) return DialogPin(cli, dialogPin, what, pin);
  const std::string prompt = "Enter the " + what + ": ";
  if (!ReadSecretLine(prompt.c_str(), pin))
    return ReportError(cli, command, "no terminal to ask for the " + what + " on; give it in a file");
  if (confirm) {
    SecretString again;
    const std::string prompt2 = "Enter the " + what + " again: ";
    if (!ReadSecretLine(prompt2.c_str(), again)) {
      pin.clear();
      return ReportError(cli, command, "no terminal to ask for the " + what + " on");
    }
    if (pin != again) {
      pin.clear();
      return ReportError(cli, command, "the two entries of the " + what + " differ");
    }
  }
  if (pin.empty()) return ReportError(cli, command, "no " + what + " was entered");
  return kExitOk;
}

const char* PinName(u32 pinType) {
  return pinType == OBR_PIN_ADMIN ? "administrator PIN" : "user PIN";
}

std::string PinWords(u32 rc, const std::string& what) {
  if ((rc & ~0xFu) == RC_PIN_WRONG) {
    const u32 left = rc & 0xFu;
    return "wrong " + what + ", " + std::to_string(left) + (left == 1 ? " try" : " tries") + " left";
  }
  if (rc == RC_PIN_LOCKED || rc == SAR_PIN_LOCKED)
    return "the " + what + " is locked (blocked after too many wrong tries)";
  if (rc == RC_PIN_LENGTH || rc == SAR_PIN_LEN_RANGE)
    return "the " + what + " has the wrong length (application PINs are 6 to 16 bytes)";
  return std::string();
}

bool NeedsLogin(u32 rc) { return rc == RC_NOT_LOGGED_IN || rc == SAR_USER_NOT_LOGGED_IN; }

int Login(Cli& cli, const std::string& command, const std::string& file, u32 pinType,
          AppSession& s) {
  SecretString pin;
  if (int st = ReadPin(cli, command, file, PinName(pinType), false, pin, pinType)) return st;
  const u32 rc = s.main->ObrVerifyPin(s.app, pin.data(), static_cast<u32>(pin.size()), pinType);
  if (rc != 0) return ReportFailure(cli, "ObrVerifyPin", rc, PinWords(rc, PinName(pinType)));
  (pinType == OBR_PIN_ADMIN ? s.adminIn : s.userIn) = true;
  return kExitOk;
}

}  // namespace obr::cli
