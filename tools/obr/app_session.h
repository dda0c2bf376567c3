// What the application, PIN and file commands share: reaching an application on a port, reading
// PINs (from a file for scripts, else from the terminal with echo off) and logging in. A login
// lasts only as long as the process that made it, so every command that needs one asks for the
// PIN and verifies it in the same run.
#pragma once
#include <string>

#include "cli.h"
#include "obrion/obr_main.h"

namespace obr::cli {

// An application opened on a port. The library initialises on enumeration, so Open enumerates
// first.
struct AppSession {
  const ObrFunctionList* main = nullptr;
  u32 port = 0;
  std::string name;
  OBR_HANDLE app = 0;
  bool userIn = false;   // the user PIN was verified in this run
  bool adminIn = false;  // the administrator PIN was verified in this run
};

// Loads the library and enumerates the devices; false after a message.
bool Enumerate(Cli& cli, const ObrFunctionList*& main);
// Opens `name` on `port`; kExitOk, or kExitFailed after the failure was reported.
int OpenApp(Cli& cli, u32 port, const std::string& name, AppSession& s);

// Marks a PIN that the library's dialogs do not ask for (the device PIN, a new PIN on its own).
constexpr u32 kNoDialog = 0xFFFFFFFFu;

// Reads one PIN into `pin`: the first line of `file` ("-": standard input) when it is not empty;
// else with --gui from the library's PIN dialog when `dialogPin` is an application's
// OBR_PIN_USER or OBR_PIN_ADMIN; else from the terminal with echo off, asked twice when
// `confirm`. `what` names the PIN in the prompt and in messages ("user PIN"). kExitOk, or
// kExitFailed after a message that never holds the PIN.
int ReadPin(Cli& cli, const std::string& command, const std::string& file, const std::string& what,
            bool confirm, SecretString& pin, u32 dialogPin = kNoDialog);

// A PIN of an application (OBR_PIN_USER or OBR_PIN_ADMIN) from the library's PIN dialog
// (ObrUIGetPin): 0, or the dialog's result (RC_DIALOG_CANCELLED: cancelled, or no dialog can be
// shown here), or RC_NOT_SUPPORTED when the library has no UI table (after a message).
u32 AskPinDialog(Cli& cli, u32 pinType, SecretString& pin);

// Words for a failed PIN dialog; empty for codes that speak for themselves.
std::string DialogWords(u32 rc, const std::string& what);

// The current and a new PIN of an application (OBR_PIN_USER or OBR_PIN_ADMIN) from the library's
// PIN-change dialog (ObrUIGetChangePin), for --gui. kExitOk, or kExitFailed after a message.
int DialogChangePin(Cli& cli, u32 pinType, SecretString& old, SecretString& fresh);

// Verifies a PIN of the session's application (OBR_PIN_USER or OBR_PIN_ADMIN), reading it as
// ReadPin does. A wrong PIN is reported with the tries left, a blocked one as blocked.
int Login(Cli& cli, const std::string& command, const std::string& file, u32 pinType,
          AppSession& s);

// Words for the PIN results that a user meets: a wrong PIN with its tries left, a blocked PIN,
// a PIN of the wrong length. Empty for other codes.
std::string PinWords(u32 rc, const std::string& what);

// Whether a result says that the operation needs a login first.
bool NeedsLogin(u32 rc);

// "user PIN" or "administrator PIN".
const char* PinName(u32 pinType);

}  // namespace obr::cli
