#include "core/module_path.h"

#include "core/library_suffix.h"
#include "core/trace.h"
#include "platform/platform.h"

namespace obr {

namespace {

// The platform's separator; on Windows a forward slash separates directories as well, while on
// POSIX a backslash is an ordinary file-name character.
bool IsSeparator(wchar16 c) { return c == platform::PathSeparator() || c == u'/'; }

// Length of a NUL-terminated text, or `limit` when no NUL comes before it.
std::size_t BoundedLength(const wchar16* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

void CopyPart(wchar16* out, const wchar16* from, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) out[i] = from[i];
  out[units] = 0;
}

// Appends `text` at `*used`; false when the result (with its NUL) would not fit the buffer.
bool Append(wchar16* out, std::size_t* used, const wchar16* text) {
  const std::size_t n = BoundedLength(text, kPathUnits);
  if (*used + n + 1 > kPathUnits) return false;
  for (std::size_t i = 0; i < n; ++i) out[*used + i] = text[i];
  *used += n;
  out[*used] = 0;
  return true;
}

struct SiblingPattern {
  const wchar16* middle;
  const wchar16* ending;
};

SiblingPattern PatternOf(Sibling which) {
  switch (which) {
    case Sibling::DriverLibrary: return {u"Zel_Drv_API", SiblingLibrarySuffix()};
    case Sibling::ConfigFile: return {u"CFG", u".bin"};
    case Sibling::ExtUiLibrary: return {u"ExtUI", SiblingLibrarySuffix()};
    case Sibling::UiHelper: return {u"UIHelper", SiblingProgramSuffix()};
  }
  return {u"", u""};
}

}  // namespace

u32 SplitModulePath(const wchar16* modulePath, ModulePathParts* parts) {
  if (!modulePath || !parts) return RC_SIBLING_NAME_FAILED;
  // The module path itself comes in a buffer of kPathUnits units, NUL included.
  const std::size_t length = BoundedLength(modulePath, kPathUnits);
  if (length >= kPathUnits) return RC_SIBLING_NAME_FAILED;

  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (IsSeparator(modulePath[i])) nameStart = i + 1;
  }
  // "API" counts only in the file name and only in capitals.
  std::size_t api = length;
  for (std::size_t i = nameStart; i + 3 <= length; ++i) {
    if (modulePath[i] == u'A' && modulePath[i + 1] == u'P' && modulePath[i + 2] == u'I') {
      api = i;
      break;
    }
  }
  if (api == length) return RC_SIBLING_NAME_FAILED;
  // Without a "." after "API" the suffix has no end: the name is not one of ours.
  std::size_t dot = length;
  for (std::size_t i = api + 3; i < length; ++i) {
    if (modulePath[i] == u'.') {
      dot = i;
      break;
    }
  }
  if (dot == length) return RC_SIBLING_NAME_FAILED;

  CopyPart(parts->directory, modulePath, nameStart);
  CopyPart(parts->prefix, modulePath + nameStart, api - nameStart);
  CopyPart(parts->suffix, modulePath + api + 3, dot - (api + 3));
  return 0;
}

u32 BuildSiblingPath(Sibling which, const wchar16* modulePath, wchar16* out) {
  if (!out) return RC_SIBLING_NAME_FAILED;
  out[0] = 0;
  ModulePathParts parts;
  if (u32 rc = SplitModulePath(modulePath, &parts)) return rc;
  const SiblingPattern pattern = PatternOf(which);
  std::size_t used = 0;
  if (!Append(out, &used, parts.directory) || !Append(out, &used, parts.prefix) ||
      !Append(out, &used, pattern.middle) || !Append(out, &used, parts.suffix) ||
      !Append(out, &used, pattern.ending)) {
    out[0] = 0;  // never hand out a cut name: it could name some other file
    return RC_SIBLING_NAME_FAILED;
  }
  return 0;
}

u32 BuildOwnSiblingPath(Sibling which, wchar16* out) {
  if (!out) return RC_SIBLING_NAME_FAILED;
  out[0] = 0;
  wchar16 own[kPathUnits];
  if (platform::OwnModulePath(own, kPathUnits) == 0) return RC_SIBLING_NAME_FAILED;
  return BuildSiblingPath(which, own, out);
}

u32 BuildDriverLibPath(wchar16* out) {
  const u32 rc = BuildOwnSiblingPath(Sibling::DriverLibrary, out);
  if (rc != 0) {
    TraceError("err", kUnitApi, __LINE__);
    TraceValue("lresult", rc);
  }
  return rc;
}

}  // namespace obr
