// obr container: the containers of an application, each holding up to two key pairs (signature
// and exchange) with their certificates: list, create, delete and describe them. Creating and
// deleting need the user PIN: with --pin-file obr logs in first, otherwise it asks when the
// token answers that a login is needed.
#include <cstring>

#include "commands.h"
#include "container_session.h"
#include "json.h"

namespace obr::cli {
namespace {

const char kContainerUsage[] =
    "Usage: obr container list PORT APP\n"
    "       obr container create PORT APP NAME\n"
    "       obr container delete PORT APP NAME\n"
    "       obr container info PORT APP NAME\n"
    "\n"
    "The containers of the application APP on the device on PORT (1..32). A container has a\n"
    "name of 1..63 bytes and holds up to two key pairs, the signature pair and the exchange\n"
    "pair, each with a certificate (obr key, obr cert). delete removes the container with its\n"
    "keys and certificates. info and list show which pairs and certificates are there.\n"
    "\n"
    "Options:\n"
    "  --pin-file FILE   log in first with the user PIN on the first line of FILE (\"-\":\n"
    "                    standard input); without it obr asks (echo off) when the token wants\n"
    "                    a login\n";

const std::vector<OptionDef> kOptions = {{"--pin-file", true}};

struct PairState {
  bool key = false;
  bool cert = false;
  const char* algorithm = nullptr;
};

struct ContainerState {
  PairState sign, exchange;
};

int Describe(ContainerCommand& c, const std::string& name, ContainerState& state) {
  OBR_HANDLE h = 0;
  if (int st = c.Open(name, h)) return st;
  HandleCloser closer(c.s.main, h);
  ContainerAttrRecord attr;
  std::memset(&attr, 0, sizeof attr);
  const u32 rc = c.s.main->ObrGetContainerAttr(h, &attr);
  if (rc != 0) return c.Failure("ObrGetContainerAttr", rc, name);
  state.sign = {attr.m_u1HasSignKey != 0, attr.m_u4SignCertStored != 0,
                attr.m_u1HasSignKey ? AlgorithmName(attr.m_u4SignAlgID) : nullptr};
  state.exchange = {attr.m_u1HasExchKey != 0, attr.m_u4ExchCertStored != 0,
                    attr.m_u1HasExchKey ? AlgorithmName(attr.m_u4ExchAlgID) : nullptr};
  return kExitOk;
}

void PairJson(Json& j, const char* key, const PairState& pair) {
  j.Key(key).BeginObject().Field("key", pair.key);
  if (pair.algorithm != nullptr) j.Field("algorithm", pair.algorithm);
  j.Field("certificate", pair.cert).EndObject();
}

std::string PairText(const PairState& pair) {
  if (!pair.key) return pair.cert ? "no key pair, a certificate" : "none";
  return std::string(pair.algorithm ? pair.algorithm : "a key pair") +
         (pair.cert ? " with a certificate" : ", no certificate");
}

int List(ContainerCommand& c) {
  Cli& cli = c.cli;
  std::vector<std::string> names;
  if (int st = c.Names(names)) return st;
  Json j;
  j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Key("containers").BeginArray();
  if (!cli.json && names.empty()) std::fprintf(cli.out, "%s: no containers\n", c.s.name.c_str());
  for (const std::string& name : names) {
    ContainerState state;
    if (int st = Describe(c, name, state)) return st;
    j.BeginObject().Field("name", name);
    PairJson(j, "sign", state.sign);
    PairJson(j, "exchange", state.exchange);
    j.EndObject();
    if (!cli.json)
      std::fprintf(cli.out, "%-24s signature: %s; exchange: %s\n", name.c_str(),
                   PairText(state.sign).c_str(), PairText(state.exchange).c_str());
  }
  j.EndArray().EndObject();
  if (cli.json) j.Print(cli.out);
  return kExitOk;
}

int Info(ContainerCommand& c, const std::string& name) {
  Cli& cli = c.cli;
  ContainerState state;
  if (int st = Describe(c, name, state)) return st;
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("container", name);
    PairJson(j, "sign", state.sign);
    PairJson(j, "exchange", state.exchange);
    j.EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "container \"%s\" in %s on port %u\n", name.c_str(), c.s.name.c_str(), c.s.port);
    std::fprintf(cli.out, "  signature pair: %s\n", PairText(state.sign).c_str());
    std::fprintf(cli.out, "  exchange pair:  %s\n", PairText(state.exchange).c_str());
  }
  return kExitOk;
}

int Create(ContainerCommand& c, const std::string& name) {
  Cli& cli = c.cli;
  if (int st = c.Prepare()) return st;
  u32 rc = 0;
  if (int st = c.Call([&] { return c.s.main->ObrCreateContainer(c.s.app, name.c_str(), 0); }, rc))
    return st;
  if (rc != 0) return c.Failure("ObrCreateContainer", rc, name);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("container", name)
        .Field("created", true).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: container \"%s\" created\n", c.s.name.c_str(), name.c_str());
  }
  return kExitOk;
}

int Delete(ContainerCommand& c, const std::string& name) {
  Cli& cli = c.cli;
  if (int st = c.Require(name)) return st;
  if (int st = c.Prepare()) return st;
  u32 rc = 0;
  if (int st = c.Call([&] { return c.s.main->ObrDeleteContainer(c.s.app, name.c_str()); }, rc)) return st;
  if (rc != 0) return c.Failure("ObrDeleteContainer", rc, name);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", c.s.port).Field("app", c.s.name).Field("container", name)
        .Field("deleted", true).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s: container \"%s\" deleted with its keys and certificates\n",
                 c.s.name.c_str(), name.c_str());
  }
  return kExitOk;
}

}  // namespace

int RunContainer(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, kOptions, p, error)) return UsageError(cli, error, kContainerUsage);
  if (p.help) return PrintUsage(cli, kContainerUsage);
  if (p.positional.empty()) return UsageError(cli, "say list, create, delete or info", kContainerUsage);
  const std::string sub = p.positional[0];
  std::size_t want = 0;
  if (sub == "list") want = 3;
  else if (sub == "create" || sub == "delete" || sub == "info") want = 4;
  else return UsageError(cli, "unknown container command " + sub, kContainerUsage);
  if (p.positional.size() != want)
    return UsageError(cli, want == 3 ? "say PORT and APP" : "say PORT, APP and NAME", kContainerUsage);
  u32 port = 0;
  if (!ParsePort(p.positional[1], port)) return UsageError(cli, "PORT is 1..32", kContainerUsage);
  if (want == 4 && (p.positional[3].empty() || p.positional[3].size() > 63))
    return UsageError(cli, "a container name is 1..63 bytes", kContainerUsage);

  ContainerCommand c{cli, p, "obr container " + sub, {}};
  if (int st = OpenApp(cli, port, p.positional[2], c.s)) return st;
  if (sub == "list") return List(c);
  const std::string& name = p.positional[3];
  if (sub == "create") return Create(c, name);
  if (sub == "delete") return Delete(c, name);
  return Info(c, name);
}

}  // namespace obr::cli
