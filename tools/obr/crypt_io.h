// What the sign, verify, encrypt and decrypt commands share: their data in and out. Inputs are
// read whole into wiping buffers (they may be plaintexts); an output goes to -o FILE, to standard
// output as bytes, or with --json into the document as hexadecimal text.
#pragma once
#include <string>

#include "cli.h"
#include "json.h"

namespace obr::cli {

// The output file of -o or --out; empty: standard output.
std::string OutputPath(const ParsedArgs& p);

// Reads INPUT ("-": standard input); kExitOk, or kExitFailed after the message.
int ReadData(Cli& cli, const std::string& command, const std::string& path, SecretBytes& data);

// Writes `data` where the options say and finishes the document `j` (an open object holding the
// command's fields): with -o the file (created readable by its owner only when `ownerOnly`: a
// decrypted plaintext) and, with --json, "output" and "bytes"; without -o, with --json, "hex";
// else the bytes on standard output. kExitOk, or kExitFailed after the message.
int WriteData(Cli& cli, const ParsedArgs& p, const std::string& command, Json& j,
              const SecretBytes& data, bool ownerOnly);

}  // namespace obr::cli
