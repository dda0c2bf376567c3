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

// One PIN from the library's PIN dialog: application PINs are 6 to 16 bytes, the device PIN
// up to 32 (the dialog's limit).
int DialogPin(Cli& cli, const std::string& command, const std::string& what, SecretString& pin) {
  const ObrUIFunctionList* ui = cli.Ui();
  if (ui == nullptr) return kExitFailed;
  const bool device = what.find("device") != std::string::npos;
  ObrPinCtx ctx{};
  ctx.m_u4MinPinLen = device ? 1 : 6;
  ctx.m_u4MaxPinLen = device ? 32 : 16;
  ctx.m_u4LangId = 2;
  const u32 type = what.find("administrator") != std::string::npos ? OBR_UI_PIN_ADMIN : OBR_UI_PIN_USER;
  SecretString buffer(OBR_EXTUI_PIN_BUF, '\0');
  OBR_U32 length = OBR_EXTUI_PIN_BUF;
  const u32 rc = ui->ObrUIGetPin(&ctx, type, buffer.data(), &length);
  if (rc == RC_DIALOG_CANCELLED)
    return ReportError(cli, command, "the dialog for the " + what + " was cancelled or could not be shown");
  if (rc != 0) return ReportFailure(cli, "ObrUIGetPin", rc);
  pin.assign(buffer.data(), length);
  return kExitOk;
}

int DialogPins(Cli& cli, const std::string& command, const std::string& what, bool confirm,
               SecretString& pin) {
  if (int st = DialogPin(cli, command, what, pin)) return st;
  if (!confirm) return kExitOk;
  SecretString again;
  if (int st = DialogPin(cli, command, what + " (again)", again)) {
    pin.clear();
    return st;
  }
  if (pin != again) {
    pin.clear();
    return ReportError(cli, command, "the two entries of the " + what + " differ");
  }
  return kExitOk;
}

}  // namespace

int ReadPin(Cli& cli, const std::string& command, const std::string& file, const std::string& what,
            bool confirm, SecretString& pin) {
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
  if (cli.gui) return DialogPins(cli, command, what, confirm, pin);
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
  if (int st = ReadPin(cli, command, file, PinName(pinType), false, pin)) return st;
  const u32 rc = s.main->ObrVerifyPin(s.app, pin.data(), static_cast<u32>(pin.size()), pinType);
  if (rc != 0) return ReportFailure(cli, "ObrVerifyPin", rc, PinWords(rc, PinName(pinType)));
  (pinType == OBR_PIN_ADMIN ? s.adminIn : s.userIn) = true;
  return kExitOk;
}

}  // namespace obr::cli
