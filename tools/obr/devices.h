// What the device commands and the demo share: listing the occupied ports, device names and the
// device information record in words and in JSON.
#pragma once
#include <string>
#include <vector>

#include "cli.h"
#include "json.h"
#include "obrion/obr_main.h"

namespace obr::cli {

// The occupied ports, initialising the library on the first call. On failure the reason is
// reported (in words naming a missing configuration or driver) and false is returned.
bool ListPorts(Cli& cli, const ObrFunctionList& main, std::vector<u32>& ports);
// The device name of a port, or empty when the library cannot tell it.
std::string DeviceName(const ObrFunctionList& main, u32 port);
// A fixed-width text field of the device information (NUL-padded, maybe not terminated).
std::string FieldText(const char* field, std::size_t width);
// The capability words of the device information, decoded into algorithm names.
std::string SymmetricCapabilities(u32 cap);
std::string AsymmetricCapabilities(u32 cap);
std::string HashCapabilities(u32 cap);
void PrintDevInfo(std::FILE* out, const DevInfoRecord& info, const char* indent);
void DevInfoJson(Json& j, const DevInfoRecord& info);  // the fields, inside an open object
const char* EventName(u32 event);
// ReportFailure with words that name the port for the codes that concern it.
int ReportPortFailure(Cli& cli, const std::string& what, u32 rc, u32 port);

}  // namespace obr::cli
