// Reading a secret key that a user gives obr: from a file of hexadecimal text (--key-file), from
// the command line on explicit request (--key-hex, for tests and examples), or asked for on the
// terminal with echo off. The key goes straight into a wiping buffer.
#pragma once
#include <string>

#include "cli.h"

namespace obr::cli {

// What the key is for: `name` stands in messages ("tdes2", "the device-authentication key"),
// `prompt` opens the question on the terminal ("DES key for tdes2"), `length` is the number of
// bytes it must have.
struct KeyRequest {
  std::string command;  // "obr aux des encrypt", for the messages
  std::string name;
  std::string prompt;
  std::size_t length = 0;
  const char* usage = nullptr;  // printed with a usage error
};

// 0, or the exit status after the failure was reported (2 for a malformed --key-hex and for no
// terminal to ask on, 1 for a key file that cannot be read or a key of the wrong length).
int ReadKey(Cli& cli, const ParsedArgs& p, const KeyRequest& r, SecretBytes& key);

}  // namespace obr::cli
