// obr version: the version grants of the main table. The getter is asked with fresh tables for
// each requested version, and the slots it fills show what the grant means.
#include <cstring>

#include "commands.h"
#include "json.h"
#include "obrion/obr_main.h"

namespace obr::cli {
namespace {

// Sends each requested version to the library's getter in a zeroed table and reports what comes
// back. The arguments are all parsed before the library is touched, so a malformed one stops the
// command without partial output. JSON is gathered in one object across the loop and printed at
// the end, whereas text lines appear as each answer arrives.
const char kVersionUsage[] =
    "Usage: obr version [MAJOR.MINOR...]\n"
    "\n"
    "Asks the library's main table for each version (default: 0.0, 1.1 and 1.2) and shows the\n"
    "version granted and which of the later slots were filled: ObrGetDevPort and ObrGetDevName\n"
    "(1.1) and the two slots of 1.2.\n";

bool ParseVersion(const std::string& text, u32& major, u32& minor) {
  // Splits at the first dot, and ParseU32 refuses whatever is not a digit: "1.2" gives 1 and 2,
  // while "1.2.3" fails on the rest "2.3" and "1." on its empty second half.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  return ParseU32(text.substr(0, dot), major, 0, 0xFFFF) &&
         ParseU32(text.substr(dot + 1), minor, 0, 0xFFFF);
}

}  // namespace

int RunVersion(Cli& cli, const Args& args) {
  ParsedArgs p;
  std::string error;
  if (!ParseArgs(args, {}, p, error)) return UsageError(cli, error, kVersionUsage);
  if (p.help) return PrintUsage(cli, kVersionUsage);
  std::vector<std::pair<u32, u32>> requests;
  for (const std::string& a : p.positional) {
    u32 major = 0, minor = 0;
    if (!ParseVersion(a, major, minor))
      return UsageError(cli, "a version is MAJOR.MINOR, for example 1.2", kVersionUsage);
    requests.emplace_back(major, minor);
  }
  if (requests.empty()) requests = {{0, 0}, {1, 1}, {1, 2}};
  auto getter = reinterpret_cast<PFN_ObrGetFunctionList>(cli.Symbol("ObrGetFunctionList"));
  if (getter == nullptr) return kExitFailed;

  Json j;
  j.BeginObject().Field("library", cli.LibraryFile()).Key("grants").BeginArray();
  if (!cli.json) std::fprintf(cli.out, "library %s\n", cli.LibraryFile().c_str());
  for (const auto& [major, minor] : requests) {
    ObrFunctionList table;
    // A slot that is not null after the call must have been filled by the getter, which holds only
    // because the table is cleared for each request.
    std::memset(&table, 0, sizeof table);
    table.u4Major = major;
    table.u4Minor = minor;
    const u32 rc = getter(&table);
    // The unfinished JSON object is dropped here, so the output holds only the error object that
    // ReportFailure prints.
    if (rc != 0) return ReportFailure(cli, "ObrGetFunctionList", rc);
    // A group counts as filled only if both of its slots are; one null pointer is enough to report
    // it as missing.
    const bool names = table.ObrGetDevPort != nullptr && table.ObrGetDevName != nullptr;
    const bool late = table.pReserved78 != nullptr && table.pReserved79 != nullptr;
    const bool base = table.ObrEnumDev != nullptr && table.ObrGetAdminPinInfo != nullptr;
    // The version fields serve both ways: they carried the request into the call and are read back
    // as the grant.
    const auto gMajor = static_cast<u32>(table.u4Major), gMinor = static_cast<u32>(table.u4Minor);
    j.BeginObject().Field("requested", std::to_string(major) + "." + std::to_string(minor))
        .Field("granted", std::to_string(gMajor) + "." + std::to_string(gMinor))
        .Field("base_slots", base).Field("name_slots", names).Field("slots_78_79", late)
        .EndObject();
    if (!cli.json) {
      std::fprintf(cli.out, "requested %u.%u  granted %u.%u  base slots %s; "
                            "ObrGetDevPort/ObrGetDevName %s; slots 78, 79 %s\n",
                   major, minor, gMajor, gMinor, base ? "filled" : "EMPTY",
                   names ? "filled" : "not filled", late ? "filled" : "not filled");
    }
  }
  j.EndArray().EndObject();
  if (cli.json) j.Print(cli.out);
  return kExitOk;
}

}  // namespace obr::cli
