// The commands that main.cpp dispatches, one function each; every one answers --help with its
// usage on standard output and bad arguments with its usage and status 2.
#pragma once
#include "cli.h"

namespace obr::cli {

int RunDemo(Cli& cli, const Args& args);     // cmd_demo.cpp
int RunDevices(Cli& cli, const Args& args);  // cmd_devices.cpp
int RunWatch(Cli& cli, const Args& args);    // cmd_devices.cpp
int RunLabel(Cli& cli, const Args& args);    // cmd_devices.cpp
int RunRandom(Cli& cli, const Args& args);   // cmd_devices.cpp
int RunApdu(Cli& cli, const Args& args);     // cmd_devices.cpp
int RunAux(Cli& cli, const Args& args);      // cmd_aux.cpp
int RunTrace(Cli& cli, const Args& args);    // cmd_trace.cpp
int RunVersion(Cli& cli, const Args& args);  // cmd_version.cpp
int RunApp(Cli& cli, const Args& args);      // cmd_app.cpp
int RunPin(Cli& cli, const Args& args);      // cmd_pin.cpp
int RunFile(Cli& cli, const Args& args);     // cmd_file.cpp
int RunContainer(Cli& cli, const Args& args);  // cmd_container.cpp
int RunKey(Cli& cli, const Args& args);        // cmd_key.cpp
int RunCert(Cli& cli, const Args& args);       // cmd_cert.cpp
int RunHash(Cli& cli, const Args& args);     // cmd_hash.cpp
int RunDevAuth(Cli& cli, const Args& args);  // cmd_devpin.cpp
int RunDevPin(Cli& cli, const Args& args);   // cmd_devpin.cpp
int RunSign(Cli& cli, const Args& args);     // cmd_sign.cpp
int RunVerify(Cli& cli, const Args& args);   // cmd_sign.cpp
int RunEncrypt(Cli& cli, const Args& args);  // cmd_crypt.cpp
int RunDecrypt(Cli& cli, const Args& args);  // cmd_crypt.cpp
int RunUi(Cli& cli, const Args& args);       // cmd_ui.cpp

}  // namespace obr::cli
