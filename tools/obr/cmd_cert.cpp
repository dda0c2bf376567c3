// obr cert: the certificates of a container, one per pair. import stores a certificate read from
// a PEM or DER file (checked to be one), export writes it as PEM or DER.
#include <cstring>

#include "commands.h"
#include "container_session.h"
#include "der/certificate.h"
#include "der/pem.h"
#include "json.h"
#include "obrion/obr_driver.h"

namespace obr::cli {
namespace {

const char kCertUsage[] =
    "Usage: obr cert import PORT APP CONTAINER CERTFILE [--sign|--exchange]\n"
    "       obr cert export PORT APP CONTAINER [--sign|--exchange] [-o FILE] [--der]\n"
    "\n"
    "The certificates of the container CONTAINER of the application APP on the device on PORT\n"
    "(1..32): one for the signature pair (--sign, the default) and one for the exchange pair\n"
    "(--exchange). import reads CERTFILE (\"-\": standard input) as PEM or DER and stores the\n"
    "certificate, replacing one already there; it needs the user PIN. export writes the\n"
    "certificate as PEM (--der: DER) on standard output or to -o FILE.\n"
    "\n"
    "Options:\n"
    "  --sign, --exchange  which pair's certificate (default: --sign)\n"
    "  --pin-file FILE     import: the user PIN on the first line of FILE (\"-\": standard\n"
    "                      input); without it obr asks (echo off) when the token wants a login\n"
    "  -o FILE             export: write to FILE instead of standard output\n"
    "  --der               export: DER instead of PEM\n";

const std::vector<OptionDef> kOptions = {{"--sign", false}, {"--exchange", false},
                                         {"--pin-file", true}, {"-o", true},
                                         {"--out", true},  {"--der", false}};

// The certificate of a file: its first CERTIFICATE block, or the whole file as DER.
int ReadCertificate(ContainerCommand& c, const std::string& file, std::vector<u8>& cert) {
  Cli& cli = c.cli;
  std::vector<u8> bytes;
  std::string error;
  if (!ReadInput(file, bytes, error)) return ReportError(cli, c.command, error);
  const std::string shown = file == "-" ? "standard input" : file;
  if (der::LooksLikePem(bytes)) {
    std::vector<der::PemBlock> blocks;
    if (!der::PemDecode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &blocks))
      return ReportError(cli, c.command, shown + " holds broken PEM armour");
    for (const der::PemBlock& b : blocks) {
      if (b.label == der::kPemCertificate) {
        cert.assign(b.der.begin(), b.der.end());
        break;
      }
    }
    if (cert.empty()) return ReportError(cli, c.command, shown + " holds no CERTIFICATE block");
  } else {
    cert = std::move(bytes);
  }
  der::CertificateFields fields;
  if (der::ParseCertificate(cert, &fields) != der::Error::kOk)
    return ReportError(cli, c.command, shown + " holds no X.509 certificate");
  return kExitOk;
}

int Import(ContainerCommand& c, const std::string& name, const std::string& file, Usage usage) {
  Cli& cli = c.cli;
  std::vector<u8> cert;
  if (int st = ReadCertificate(c, file, cert)) return st;
  OBR_HANDLE h = 0;
  if (int st = c.Open(name, h)) return st;
  HandleCloser closer(c.s.main, h);
  if (int st = c.Prepare()) return st;
  const u32 flag = usage == Usage::kSign ? OBR_CERT_SIGN : OBR_CERT_EXCHANGE;
  u32 rc = 0;
  if (int st = c.Call([&] { return c.s.main->ObrWriteCert(h, cert.data(), static_cast<u32>(cert.size()), flag); }, rc))
    return st;
  if (rc != 0) return c.Failure("ObrWriteCert", rc, name);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("container", name)
        .Field("usage", UsageKey(usage)).Field("bytes", static_cast<u32>(cert.size()))
        .Field("imported", true).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: %s certificate (%zu bytes) stored in container \"%s\"\n",
                 c.s.name.c_str(), UsageName(usage), cert.size(), name.c_str());
  }
  return kExitOk;
}

int Export(ContainerCommand& c, const std::string& name, Usage usage) {
  Cli& cli = c.cli;
  OBR_HANDLE h = 0;
  if (int st = c.Open(name, h)) return st;
  HandleCloser closer(c.s.main, h);
  const u32 flag = usage == Usage::kSign ? OBR_CERT_SIGN : OBR_CERT_EXCHANGE;
  u32 length = 0;
  u32 rc = c.s.main->ObrReadCert(h, nullptr, &length, flag);
  std::vector<u8> cert;
  if (rc == 0) {
    cert.assign(length, 0);
    rc = c.s.main->ObrReadCert(h, cert.data(), &length, flag);
    if (length < cert.size()) cert.resize(length);
  }
  if (rc == SAR_CERTNOTFOUNTERR)
    return ReportFailure(cli, "ObrReadCert", rc,
                         "the container \"" + name + "\" holds no " + UsageName(usage) + " certificate");
  if (rc != 0) return c.Failure("ObrReadCert", rc, name);
  return WriteExport(c, name, usage, der::kPemCertificate, cert, [](Json&) {});
}

}  // namespace

int RunCert(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kOptions, p, error)) return UsageError(cli, error, kCertUsage);
  if (p.help) return PrintUsage(cli, kCertUsage);
  if (p.positional.empty()) return UsageError(cli, "say import or export", kCertUsage);
  const std::string sub = p.positional[0];
  std::size_t want = 0;
  if (sub == "export") want = 4;
  else if (sub == "import") want = 5;
  else return UsageError(cli, "unknown cert command " + sub, kCertUsage);
  if (p.positional.size() != want)
    return UsageError(cli, sub == "import" ? "say PORT, APP, CONTAINER and CERTFILE" : "say PORT, APP and CONTAINER",
                      kCertUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[1], port)) return UsageError(cli, "PORT is 1..32", kCertUsage);
  Usage usage;
  if (!PairOption(p, usage)) return UsageError(cli, "say --sign or --exchange, not both", kCertUsage);
  if (sub == "import" && p.positional[4] == "-" && p.Value("--pin-file") == "-")
    return UsageError(cli, "the PIN and the certificate cannot both come from standard input", kCertUsage);
  if (sub != "export" && (p.Has("--der") || p.Has("-o") || p.Has("--out")))
    return UsageError(cli, "-o and --der go with export", kCertUsage);

  ContainerCommand c{cli, p, "obr cert " + sub, {}};
  if (int st = OpenApp(cli, port, p.positional[2], c.s)) return st;
  const std::string& name = p.positional[3];
  if (sub == "import") return Import(c, name, p.positional[4], usage);
  return Export(c, name, usage);
}

}  // namespace obr::cli
