/*
 * Turns what the library says about ports and devices into text for people and fields for JSON.
 * The port list and the device name come straight from the main table, with the returned sizes
 * held to the local buffers. A device record goes through one set of text and capability decoders
 * for both outputs, so the two name the same algorithms. No state is kept between calls.
 */
#include "devices.h"

#include <cstring>

namespace obr::cli {

// Leaves ports untouched on failure, because the vector is cleared after both checks have passed.
// On success it holds the library's ports in the library's order.
bool ListPorts(Cli& cli, const ObrFunctionList& main, std::vector<u32>& ports) {
  u32 list[OBR_PORT_MAX] = {};
  // Goes in as the capacity of list and comes back as the number of entries.
  u32 count = OBR_PORT_MAX;
  const u32 rc = main.ObrEnumDev(list, &count);
  if (rc != 0) {
    ReportFailure(cli, "ObrEnumDev", rc, cli.ExplainInitFailure(rc));
    return false;
  }
  // The loop below trusts count as its bound, so a larger value would read past the end of list.
  if (count > OBR_PORT_MAX) {
    ReportError(cli, "ObrEnumDev", "the library reported more ports than exist");
    return false;
  }
  ports.clear();
  for (u32 i = 0; i < count; ++i) {
    if (list[i] >= OBR_PORT_MIN && list[i] <= OBR_PORT_MAX) ports.push_back(list[i]);
  }
  return true;
}

// A missing table entry and a failing call both give an empty string, so callers need a single
// test.
std::string DeviceName(const ObrFunctionList& main, u32 port) {
  if (main.ObrGetDevName == nullptr) return {};
  char name[OBR_DEV_NAME_MAX + 1] = {};
  // The announced capacity is one less than the buffer, which keeps the last byte free for the
  // terminator.
  u32 size = OBR_DEV_NAME_MAX;
  if (main.ObrGetDevName(port, name, &size) != 0) return {};
  name[OBR_DEV_NAME_MAX] = '\0';
  return std::string(name, strnlen(name, OBR_DEV_NAME_MAX));
}

std::string FieldText(const char* field, std::size_t width) {
  return std::string(field, strnlen(field, width));
}

namespace {

struct Bit {
  u32 mask;
  const char* name;
};

// An entry counts as present when all bits of its mask are set, which matters for masks of two
// bits. Bits that no entry covers are appended as one hexadecimal number, so an unfamiliar
// capability still shows up.
std::string Names(u32 cap, const Bit* bits, std::size_t count) {
  std::string text;
  u32 known = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if ((cap & bits[i].mask) == bits[i].mask) {
      if (!text.empty()) text += ' ';
      text += bits[i].name;
    }
    known |= bits[i].mask;
  }
  if (cap & ~known) {
    char rest[24];
    std::snprintf(rest, sizeof rest, "%s0x%08X", text.empty() ? "" : " ", cap & ~known);
    text += rest;
  }
  return text.empty() ? "none" : text;
}

}  // namespace

std::string SymmetricCapabilities(u32 cap) {
  // The family sits in the second byte, the chaining modes in the low byte.
  static const Bit families[] = {{0x0100, "SM1"}, {0x0200, "SSF33"}, {0x0400, "SM4"}};
  static const Bit modes[] = {{0x01, "ECB"}, {0x02, "CBC"}, {0x04, "CFB"}, {0x08, "OFB"},
                              {0x10, "MAC"}};
  if (cap == 0) return "none";
  // For 0x00000403 the upper part gives "SM4" and the low byte gives "ECB CBC", so the result is
  // "SM4 (ECB CBC)".
  std::string text = Names(cap & 0xFFFFFF00u, families, 3);
  if (cap & 0xFF) text += " (" + Names(cap & 0xFF, modes, 5) + ")";
  return text;
}

std::string AsymmetricCapabilities(u32 cap) {
  // The SM2 entries share bit 0x00020000 and differ in a second bit. 0x00030200 therefore reads
  // "RSA SM2-sign": plain SM2 also needs 0x100, which is not set.
  static const Bit bits[] = {{0x00010000, "RSA"},
                             {0x00020100, "SM2"},
                             {0x00020200, "SM2-sign"},
                             {0x00020400, "SM2-exchange"},
                             {0x00020800, "SM2-encrypt"}};
  return Names(cap, bits, 5);
}

std::string HashCapabilities(u32 cap) {
  static const Bit bits[] = {{0x01, "SM3"}, {0x02, "SHA-1"}, {0x04, "SHA-256"}};
  return Names(cap, bits, 3);
}

// The strings made by the decoders are temporaries that live until the end of each fprintf
// statement, so their c_str() pointers stay valid for the call.
void PrintDevInfo(std::FILE* out, const DevInfoRecord& info, const char* indent) {
  std::fprintf(out, "%smanufacturer  %s\n", indent,
               FieldText(info.m_szManufacturer, sizeof info.m_szManufacturer).c_str());
  std::fprintf(out, "%sissuer        %s\n", indent,
               FieldText(info.m_szIssuer, sizeof info.m_szIssuer).c_str());
  std::fprintf(out, "%slabel         %s\n", indent,
               FieldText(info.m_szLabel, sizeof info.m_szLabel).c_str());
  std::fprintf(out, "%sserial        %s\n", indent,
               FieldText(info.m_szSerialNumber, sizeof info.m_szSerialNumber).c_str());
  std::fprintf(out, "%scapabilities  symmetric %s (0x%08X)\n", indent,
               SymmetricCapabilities(info.m_u4AlgSymCap).c_str(), info.m_u4AlgSymCap);
  std::fprintf(out, "%s              asymmetric %s (0x%08X)\n", indent,
               AsymmetricCapabilities(info.m_u4AlgAsymCap).c_str(), info.m_u4AlgAsymCap);
  std::fprintf(out, "%s              hash %s (0x%08X)\n", indent,
               HashCapabilities(info.m_u4AlgHashCap).c_str(), info.m_u4AlgHashCap);
  std::fprintf(out, "%sspace         %u bytes free of %u\n", indent, info.m_u4FreeSpace,
               info.m_u4TotalSpace);
}

void DevInfoJson(Json& j, const DevInfoRecord& info) {
  j.Field("manufacturer", FieldText(info.m_szManufacturer, sizeof info.m_szManufacturer))
      .Field("issuer", FieldText(info.m_szIssuer, sizeof info.m_szIssuer))
      .Field("label", FieldText(info.m_szLabel, sizeof info.m_szLabel))
      .Field("serial", FieldText(info.m_szSerialNumber, sizeof info.m_szSerialNumber));
  // The raw words stand beside the decoded names, so a script can test bits without parsing text.
  j.Key("capabilities").BeginObject()
      .Field("symmetric", info.m_u4AlgSymCap)
      .Field("asymmetric", info.m_u4AlgAsymCap)
      .Field("hash", info.m_u4AlgHashCap)
      .Field("symmetric_names", SymmetricCapabilities(info.m_u4AlgSymCap))
      .Field("asymmetric_names", AsymmetricCapabilities(info.m_u4AlgAsymCap))
      .Field("hash_names", HashCapabilities(info.m_u4AlgHashCap))
      .EndObject();
  j.Key("space").BeginObject().Field("total", info.m_u4TotalSpace)
      .Field("free", info.m_u4FreeSpace).EndObject();
}

const char* EventName(u32 event) {
  switch (event) {
    case OBR_EVENT_INSERTED: return "inserted";
    case OBR_EVENT_REMOVED: return "removed";
    default: return "unknown";
  }
}

int ReportPortFailure(Cli& cli, const std::string& what, u32 rc, u32 port) {
  if (rc == RC_BAD_PORT)
    return ReportFailure(cli, what, rc, "no device on port " + std::to_string(port));
  return ReportFailure(cli, what, rc);
}

}  // namespace obr::cli
