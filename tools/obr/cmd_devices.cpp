// The device commands: devices, watch, label, random, apdu. Each enumerates first, because the
// library initialises on enumeration and knows no port before it.
#include <csignal>
#include <map>

#include "commands.h"
#include "devices.h"
#include "platform/platform.h"

namespace obr::cli {
namespace {

const char kDevicesUsage[] =
    "Usage: obr devices\n"
    "\n"
    "Lists the occupied ports with their device names and device information: manufacturer,\n"
    "issuer, label, serial number, capabilities and space. --json gives the same as JSON.\n";

const char kWatchUsage[] =
    "Usage: obr watch [--count N] [--timeout SECONDS]\n"
    "\n"
    "Follows device insertions and removals live, one line an event: time, port, device name\n"
    "and event. Runs until interrupted (Ctrl-C), until N events were seen (--count), or until\n"
    "SECONDS have passed (--timeout; with --count, reaching the time first is a failure).\n"
    "--json prints one JSON object a line.\n";

const char kLabelUsage[] =
    "Usage: obr label PORT TEXT\n"
    "\n"
    "Sets the label of the device on PORT (1..32). The library keeps the device information it\n"
    "has already read, so `obr devices` in a running host shows the new label after a re-plug.\n";

const char kRandomUsage[] =
    "Usage: obr random PORT N [--out FILE]\n"
    "\n"
    "N (1..65536) random bytes from the device on PORT, printed as hexadecimal text or written\n"
    "as bytes to --out FILE.\n";

const char kApduUsage[] =
    "Usage: obr apdu PORT HEX\n"
    "\n"
    "Sends one raw command (hexadecimal bytes, spaces allowed) to the device on PORT and prints\n"
    "the response and its status word.\n";

// volatile std::sig_atomic_t is a type a signal handler may write while the main code reads it.
volatile std::sig_atomic_t g_interrupted = 0;

// Only sets the flag; printing and cleaning up are left to RunWatch, because very few library
// calls are allowed inside a signal handler.
extern "C" void OnInterrupt(int) { g_interrupted = 1; }

// Gives the main table only after the ports were listed, and null if either part failed; callers
// turn null into kExitFailed. The commands that name a port themselves ignore the list but still
// need this call for the initialisation.
const ObrFunctionList* MainAndPorts(Cli& cli, std::vector<u32>& ports) {
  const ObrFunctionList* main = cli.Main();
  if (main == nullptr || !ListPorts(cli, *main, ports)) return nullptr;
  return main;
}

}  // namespace

int RunDevices(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {}, p, error)) return UsageError(cli, error, kDevicesUsage);
  if (p.help) return PrintUsage(cli, kDevicesUsage);
  if (!p.positional.empty()) return UsageError(cli, "devices takes no arguments", kDevicesUsage);
  std::vector<u32> ports;
  const ObrFunctionList* main = MainAndPorts(cli, ports);
  if (main == nullptr) return kExitFailed;

  // A device that cannot be read does not end the listing: the loop goes on, and the status of the
  // latest failure becomes the exit status.
  int status = kExitOk;
  // Built whether or not --json was given, and printed only with it, after the loop.
  Json j;
  j.BeginObject().Key("devices").BeginArray();
  if (!cli.json && ports.empty()) std::fprintf(cli.out, "no devices\n");
  for (u32 port : ports) {
    const std::string name = DeviceName(*main, port);
    DevInfoRecord info{};
    const u32 rc = main->ObrGetDevInfo(port, &info);
    j.BeginObject().Field("port", port).Field("name", name);
    if (rc == 0) {
      DevInfoJson(j, info);
    } else {
      // A device that failed keeps its place in the array, with port, name and the error code
      // instead of the device information.
      j.Code("error", rc);
    }
    j.EndObject();
    if (!cli.json) {
      std::fprintf(cli.out, "port %u: %s\n", port, name.c_str());
      if (rc == 0) PrintDevInfo(cli.out, info, "  ");
    }
    if (rc != 0) {
      // The device may have gone between the listing and the question.
      const bool saved = cli.json;
      // Makes the failure go out as words, so that the document printed after the loop stays the
      // only JSON; the saved value must be back before the next device is handled.
      cli.json = false;
      status = ReportPortFailure(cli, "ObrGetDevInfo", rc, port);
      cli.json = saved;
    }
  }
  j.EndArray().EndObject();
  if (cli.json) j.Print(cli.out);
  return status;
}

int RunWatch(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--count", true}, {"--timeout", true}}, p, error))
    return UsageError(cli, error, kWatchUsage);
  if (p.help) return PrintUsage(cli, kWatchUsage);
  if (!p.positional.empty()) return UsageError(cli, "watch takes no arguments", kWatchUsage);
  // Zero stands for "no limit" in both; the parser's minimum of 1 keeps a user from typing it.
  u32 count = 0, timeout = 0;
  if (p.Has("--count") && !ParseU32(p.Value("--count"), count, 1))
    return UsageError(cli, "--count needs a number of events, 1 or more", kWatchUsage);
  if (p.Has("--timeout") && !ParseU32(p.Value("--timeout"), timeout, 1, 86400 * 366))
    return UsageError(cli, "--timeout needs a number of seconds, 1 or more", kWatchUsage);

  std::vector<u32> ports;
  const ObrFunctionList* main = MainAndPorts(cli, ports);
  if (main == nullptr) return kExitFailed;
  // Names are remembered from the insertion: a removed device no longer tells its name.
  std::map<u32, std::string> names;
  for (u32 port : ports) names[port] = DeviceName(*main, port);
  // Events before this point belong to the initialisation, not to what the user watches.
  u32 port = 0, event = 0;
  // Stops as soon as the queue is empty and after 64 events at the latest, so arriving events
  // cannot keep the command from starting.
  for (int i = 0; i < 64 && main->ObrWaitForDevEvent(&port, &event, OBR_WAIT_POLL) == 0; ++i) {
  }

  // Cleared before the handlers are installed; the other way round, a Ctrl-C arriving between the
  // two would be wiped out and lost.
  g_interrupted = 0;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // Goes to the error stream, so that standard output holds nothing but event lines, or JSON
  // objects, for a program reading it.
  std::fprintf(cli.err, "watching %zu device(s) for insertions and removals%s\n", ports.size(),
               count == 0 && timeout == 0 ? " (Ctrl-C stops)" : "");
  std::fflush(cli.err);

  const u32 started = platform::TickCountMs();
  u32 seen = 0;
  int status = kExitOk;
  // The library's own blocking wait cannot be interrupted, so obr asks without blocking and
  // sleeps between the questions, as the blocking wait does inside.
  while (!g_interrupted) {
    // Checked at the top of each pass, before the next question, so a steady flow of events cannot
    // carry the watch past its limit. Running out of time is the normal end without --count and a
    // failure with it.
    if (timeout != 0 && platform::TickCountMs() - started >= timeout * 1000u) {
      if (count != 0) {
        status = ReportError(cli, "obr watch",
                             "timed out after " + std::to_string(timeout) + " s with " +
                                 std::to_string(seen) + " of " + std::to_string(count) + " events");
      }
      break;
    }
    const u32 rc = main->ObrWaitForDevEvent(&port, &event, OBR_WAIT_POLL);
    if (rc == RC_NO_EVENT) {
      // An interrupt is noticed at the loop's test, so after this sleep at the latest when nothing
      // is happening.
      platform::SleepMs(50);
      continue;
    }
    if (rc != 0) {
      status = ReportFailure(cli, "ObrWaitForDevEvent", rc);
      // Leaves by break, not return, so that the signal handlers are still put back below.
      break;
    }
    if (event == OBR_EVENT_INSERTED) {
      const std::string name = DeviceName(*main, port);
      // A new insertion replaces the name remembered for the port, and the later removal is then
      // shown under that name.
      if (!name.empty()) names[port] = name;
    }
    // Asks count() first, because names[port] alone would add an empty entry for a port never
    // named. Such a port is shown as "?" in text and with an empty name in JSON.
    const std::string name = names.count(port) ? names[port] : std::string();
    const std::string when = TimeStamp();
    if (cli.json) {
      Json j;
      j.BeginObject().Field("time", when).Field("port", port).Field("name", name)
          .Field("event", EventName(event)).Field("type", event).EndObject();
      j.Print(cli.out);
    } else {
      std::fprintf(cli.out, "%s  port %-2u  %-24s  %s\n", when.c_str(), port,
                   name.empty() ? "?" : name.c_str(), EventName(event));
      // Flushed for each event, since a pipe or file would otherwise hold the lines back and the
      // watch would not be live.
      std::fflush(cli.out);
    }
    // `seen` advances only when --count was given. With --count 2 the first event makes it 1 and
    // the loop goes on; the second makes it 2 and ends the watch after that event was printed.
    if (count != 0 && ++seen >= count) break;
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  // An interrupt leaves `status` alone, so stopping an endless watch with Ctrl-C is a success.
  if (g_interrupted) {
    std::fprintf(cli.err, "stopped\n");
    std::fflush(cli.err);
  }
  return status;
}

int RunLabel(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {}, p, error)) return UsageError(cli, error, kLabelUsage);
  if (p.help) return PrintUsage(cli, kLabelUsage);
  u32 port = 0;
  // Exactly two arguments, so a label with spaces must be quoted in the shell to arrive as one.
  if (p.positional.size() != 2) return UsageError(cli, "say PORT and TEXT", kLabelUsage);
  if (!ParsePort(p.positional[0], port)) return UsageError(cli, "PORT is 1..32", kLabelUsage);
  const std::string& text = p.positional[1];
  // Counts bytes, not characters: 32 ASCII letters fit, but 11 characters of three UTF-8 bytes
  // each make 33 and are refused before any device is touched.
  if (text.size() > 32) return UsageError(cli, "a label holds at most 32 bytes", kLabelUsage);
  std::vector<u32> ports;
  const ObrFunctionList* main = MainAndPorts(cli, ports);
  if (main == nullptr) return kExitFailed;
  const u32 rc = main->ObrSetDevLabel(port, text.c_str());
  if (rc != 0) return ReportPortFailure(cli, "ObrSetDevLabel", rc, port);
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Field("label", text).EndObject().Print(cli.out);
  } else {
    std::fprintf(cli.out, "port %u: label set to \"%s\"\n", port, text.c_str());
  }
  return kExitOk;
}

int RunRandom(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {{"--out", true}}, p, error)) return UsageError(cli, error, kRandomUsage);
  if (p.help) return PrintUsage(cli, kRandomUsage);
  u32 port = 0, count = 0;
  if (p.positional.size() != 2) return UsageError(cli, "say PORT and N", kRandomUsage);
  if (!ParsePort(p.positional[0], port)) return UsageError(cli, "PORT is 1..32", kRandomUsage);
  // The range keeps the buffer below from being empty and bounds its size.
  if (!ParseU32(p.positional[1], count, 1, 65536))
    return UsageError(cli, "N is 1..65536", kRandomUsage);
  std::vector<u32> ports;
  const ObrFunctionList* main = MainAndPorts(cli, ports);
  if (main == nullptr) return kExitFailed;
  std::vector<u8> bytes(count, 0);
  const u32 rc = main->ObrGetRand(port, bytes.data(), count);
  if (rc != 0) return ReportPortFailure(cli, "ObrGetRand", rc, port);
  // `--out -` is treated like no --out at all: the bytes are printed as hex, not written raw to
  // standard output.
  if (p.Has("--out") && p.Value("--out") != "-") {
    if (!WriteOutput(p.Value("--out"), bytes, false, error))
      return ReportError(cli, "obr random", error);
    // With a file, success is silent in text mode; only --json confirms it, giving the file name
    // instead of the bytes.
    if (cli.json) {
      Json j;
      j.BeginObject().Field("port", port).Field("length", count).Field("file", p.Value("--out"))
          .EndObject().Print(cli.out);
    }
    return kExitOk;
  }
  const std::string hex = ToHex(bytes.data(), bytes.size());
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Field("length", count).Field("hex", hex).EndObject()
        .Print(cli.out);
  } else {
    std::fprintf(cli.out, "%s\n", hex.c_str());
  }
  return kExitOk;
}

int RunApdu(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {}, p, error)) return UsageError(cli, error, kApduUsage);
  if (p.help) return PrintUsage(cli, kApduUsage);
  u32 port = 0;
  if (p.positional.size() < 2) return UsageError(cli, "say PORT and HEX", kApduUsage);
  if (!ParsePort(p.positional[0], port)) return UsageError(cli, "PORT is 1..32", kApduUsage);
  std::string hexText;
  for (std::size_t i = 1; i < p.positional.size(); ++i) hexText += p.positional[i] + " ";
  SecretBytes command;
  if (!ParseHex(hexText, command) || command.empty())
    return UsageError(cli, "the command must be hexadecimal bytes", kApduUsage);
  if (command.size() > 65535 + 7) return UsageError(cli, "the command is too long", kApduUsage);
  std::vector<u32> ports;
  const ObrFunctionList* main = MainAndPorts(cli, ports);
  if (main == nullptr) return kExitFailed;
  std::vector<u8> response(65536 + 2, 0);
  u32 length = static_cast<u32>(response.size());
  const u32 rc = main->ObrSendAPDU(port, command.data(), static_cast<u32>(command.size()),
                                   response.data(), &length);
  if (rc != 0) return ReportPortFailure(cli, "ObrSendAPDU", rc, port);
  if (length > response.size())
    return ReportError(cli, "ObrSendAPDU", "the library reported a response longer than the buffer");
  response.resize(length);
  std::string sw, data = ToHex(response.data(), response.size(), true);
  if (length >= 2) {
    sw = ToHex(response.data() + length - 2, 2, true);
    data = ToHex(response.data(), length - 2, true);
  }
  const char* meaning = sw == "9000"   ? "success"
                        : sw == "6D00" ? "instruction not supported"
                        : sw == "6E00" ? "class not supported"
                        : sw == "6A86" ? "wrong parameters P1-P2"
                        : sw == "6700" ? "wrong length"
                                       : "";
  if (cli.json) {
    Json j;
    j.BeginObject().Field("port", port).Field("command", ToHex(command.data(), command.size(), true))
        .Field("data", data).Field("sw", sw).Field("meaning", meaning).EndObject().Print(cli.out);
  } else {
    if (!data.empty()) std::fprintf(cli.out, "%s\n", data.c_str());
    if (!sw.empty()) std::fprintf(cli.out, "SW %s%s%s\n", sw.c_str(), *meaning ? " " : "", meaning);
  }
  return kExitOk;
}

}  // namespace obr::cli
