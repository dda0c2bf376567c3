/*
 * ReadData turns failed or oversized inputs into a reported status; WriteData picks a file,
 * standard output or JSON hex, and under --json also ends and prints the caller's open object.
 */
#include "crypt_io.h"

namespace obr::cli {

std::string OutputPath(const ParsedArgs& p) { return p.Has("-o") ? p.Value("-o") : p.Value("--out"); }

int ReadData(Cli& cli, const std::string& command, const std::string& path, SecretBytes& data) {
  std::string error;
  if (!ReadInput(path, data, error)) return ReportError(cli, command, error);
  // The limit, 2147483632, lies 15 below the largest signed 32-bit integer.
  if (data.size() > 0x7FFFFFF0u) return ReportError(cli, command, "the input is too large");
  return kExitOk;
}

int WriteData(Cli& cli, const ParsedArgs& p, const std::string& command, Json& j,
              const SecretBytes& data, bool ownerOnly) {
  const std::string out = OutputPath(p);
  // Raw bytes on standard output would corrupt the JSON document.
  if ((out.empty() || out == "-") && cli.json) {
    j.Field("hex", ToSecretHex(data.data(), data.size())).EndObject().Print(cli.out);
    return kExitOk;
  }
  std::string error;
  if (!WriteOutput(out, data, ownerOnly, error)) return ReportError(cli, command, error);
  if (cli.json) j.Field("output", out).Field("bytes", static_cast<u64>(data.size())).EndObject().Print(cli.out);
  return kExitOk;
}

}  // namespace obr::cli
