// The scripted driver's slots and its "GetFunctionlistAddr" export. Every slot of the driver
// contract exists with exactly its declared arguments (assigning each function to its typed
// table field proves that at compile time). A slot follows the reply programmed for it, or its
// built-in behaviour: success with plausible values, a fresh handle of the right kind where it
// hands one out, and empty lists.
#include <cstdio>
#include <cstring>

#include "base/ascii.h"
#include "scripted_state.h"

namespace scripted {
namespace {

// The answer of a slot with an in/out length: null buffer asks for the length; a buffer that is
// too small gets the needed length and SAR_BUFFER_TOO_SMALL; otherwise the bytes. The length
// fault reports u4ReportedLen instead, never writing beyond the capacity given.
u32 GiveBytes(Call& c, const Bytes& data, u8* buf, u32* len) {
  // The order of the checks below is the contract: a programmed failure comes before the pointer
  // checks, so a test gets the result it asked for even when the caller passed null pointers.
  const Reply& r = c.reply();
  const bool lengthFault = r.Has(SCRIPTED_FAULT_LENGTH);
  // On failure the data bytes are never copied. The caller's length word changes only when the
  // reply carries the length fault; otherwise it keeps the capacity the caller put in.
  if (r.result != SAR_OK) {
    if (lengthFault) Put(len, r.reportedLen);
    return c.Answer(r.result);
  }
  // The length word is both input and output, so success without it is impossible. A null buffer,
  // by contrast, is a valid question about size.
  if (len == nullptr) return c.Answer(SAR_INVALIDPARAMERR);
  const u32 need = static_cast<u32>(data.size());
  // With the fault set, the size query reports the false length too. A test can therefore mislead
  // a caller already at the step where it decides how much to allocate.
  const u32 reported = lengthFault ? r.reportedLen : need;
  if (buf == nullptr) {
    *len = reported;
    return c.Answer(SAR_OK);
  }
  // The fault turns off the too-small answer. With 10 data bytes, a capacity of 4 and a reported
  // length of 100, the call copies 4 bytes, stores 100 and answers SAR_OK. Without the fault it
  // stores 10 and answers SAR_BUFFER_TOO_SMALL.
  if (*len < need && !lengthFault) {
    *len = need;
    return c.Answer(SAR_BUFFER_TOO_SMALL);
  }
  // The copy must come before the length is stored, because *len still holds the caller's capacity
  // here and bounds the write. Empty data skips the copy and succeeds with its length, normally 0.
  if (!data.empty()) std::memcpy(buf, data.data(), need < *len ? need : *len);
  *len = reported;
  return c.Answer(SAR_OK);
}

// A name list from names: each with its NUL, then one more NUL (an empty list is two NULs).
Bytes MultiString(const std::vector<std::string>& names) {
  // The names "AB" and "C" become A, B, NUL, C, NUL, NUL: 6 bytes, and that total is the length
  // the list slots report.
  Bytes out;
  for (const auto& n : names) {
    out.insert(out.end(), n.begin(), n.end());
    out.push_back(0);
  }
  // Without names the loop adds nothing, so this extra NUL is what makes the empty list two bytes
  // long instead of one.
  if (names.empty()) out.push_back(0);
  out.push_back(0);
  return out;
}

// Answers a name list slot. The list is taken by value because it may be replaced by the reply's
// data or shortened by the fault before GiveBytes applies the usual length rules to what is left.
u32 GiveList(Call& c, Bytes list, char* buf, u32* len) {
  // A reply without data keeps the list the slot built. A test can thus add a fault or a delay to
  // EnumDev and still have the present devices listed.
  if (c.reply().scripted && !c.reply().data.empty()) list = c.reply().data;
  // Dropping the last NUL shortens the reported length as well: A, NUL, NUL goes from 3 bytes to
  // 2. The caller then has a list whose end is marked by its length alone. Data that does not end
  // in NUL is left as it is.
  if (c.reply().Has(SCRIPTED_FAULT_NO_FINAL_NUL) && !list.empty() && list.back() == 0) {
    list.pop_back();
  }
  return GiveBytes(c, list, reinterpret_cast<u8*>(buf), len);
}

// A record output: the reply's bytes (zero-padded) or the built-in record.
template <class Record>
u32 GiveRecord(Call& c, Record* out, const Record& builtIn) {
  // Failure is decided first and leaves the caller's record untouched; a null pointer matters only
  // for a call that would succeed.
  const Reply& r = c.reply();
  if (r.result != SAR_OK) return c.Answer(r.result);
  if (out == nullptr) return c.Answer(SAR_INVALIDPARAMERR);
  // Programmed data replaces the whole record and is not merged with the built-in one. A reply of
  // 4 bytes gives those 4 bytes and zeros in every later field; data longer than the record is cut
  // to its size.
  if (!r.data.empty()) {
    std::memset(out, 0, sizeof(Record));
    std::memcpy(out, r.data.data(), r.data.size() < sizeof(Record) ? r.data.size() : sizeof(Record));
  } else {
    *out = builtIn;
  }
  return c.Answer(SAR_OK);
}

// A slot that hands out a handle of `kind`.
u32 GiveHandle(Call& c, u32* ph, u32 kind) {
  // The programmed word is stored before the result is looked at, so a failing reply can still
  // leave a value in the caller's handle. A failure without words leaves the handle as it was.
  const Reply& r = c.reply();
  if (!r.words.empty()) Put(ph, r.words[0]);
  if (r.result != SAR_OK) return c.Answer(r.result);
  if (ph == nullptr) return c.Answer(SAR_INVALIDPARAMERR);
  // A fresh handle is drawn only once the call is sure to succeed and no word was programmed, so
  // failed calls use none up.
  if (r.words.empty()) *ph = NewHandle(kind);
  return c.Answer(SAR_OK);
}

// A slot with nothing to hand out.
u32 Plain(Call& c) { return c.Answer(c.reply().result); }

// A slot whose outputs are 32-bit words with built-in values.
u32 GiveWords(Call& c, std::initializer_list<std::pair<u32*, u32>> outs) {
  // Outputs are matched to reply words by position. On success each output gets its word or, past
  // the last word, its built-in value. On failure only outputs with a word are written: GetPINInfo
  // failing with the words 10 and 3 stores the maximum and the remaining tries and leaves the
  // default flag alone.
  const Reply& r = c.reply();
  std::size_t i = 0;
  for (const auto& [p, builtIn] : outs) {
    if (r.result == SAR_OK || i < r.words.size()) Put(p, r.Word(i, builtIn));
    ++i;
  }
  return c.Answer(r.result);
}

// Looks a name up in the present list, ignoring letter case. It takes no lock itself: the caller
// must hold s.lock, since the control interface can change the list from another thread, and must
// pass a name that is not null.
bool IsPresent(const State& s, const char* name) {
  for (const auto& p : s.present) {
    if (obr::ascii::EqualFold(p, name)) return true;
  }
  return false;
}

// Builds the record GetDevInfo hands out when no data is programmed. Fields not set here stay
// zero. The sizes and capabilities are fixed values that no other slot changes, so free space does
// not shrink when files are created.
DrvDevInfo BuiltInDevInfo(u32 hDev) {
  DrvDevInfo info{};
  info.m_Version = {1, 0};
  std::strcpy(info.m_szManufacturer, "Obrion scripted driver");
  std::strcpy(info.m_szIssuer, "Obrion tests");
  std::strcpy(info.m_szLabel, "Scripted");
  // The handle goes into the serial number as eight hexadecimal digits, so two devices connected
  // under different handles also report different serial numbers.
  std::snprintf(info.m_szSerialNumber, sizeof info.m_szSerialNumber, "SCRIPTED%08X", hDev);
  info.m_HWVersion = {1, 0};
  info.m_FirmwareVersion = {1, 0};
  info.m_u4AlgSymCap = DRV_ALG_SM4_ECB | DRV_ALG_SM4_CBC;
  info.m_u4AlgAsymCap = DRV_ALG_RSA | DRV_ALG_SM2;
  info.m_u4AlgHashCap = DRV_HASH_SM3 | DRV_HASH_SHA1 | DRV_HASH_SHA256;
  info.m_u4DevAuthAlgId = DRV_ALG_SM4_ECB;
  info.m_u4TotalSpace = 65536;
  info.m_u4FreeSpace = 32768;
  info.m_u4MaxECCBufferSize = 256;
  info.m_u4MaxBufferSize = 2048;
  return info;
}

// ---- slots 3..38 (1 and 2, the event wait, in scripted_events.cpp) --------------------------

u32 OBR_API EnumDev(u32 bPresent, char* szNameList, u32* pu4Size) {
  // The slots below share one order: the Call object is made first with the slot number and the
  // arguments, then the input bytes are recorded, then a helper writes the outputs and answers.
  // Recording inputs before writing outputs matters when a caller passes the same buffer for both.
  Call c(SCRIPTED_SLOT(EnumDev), {bPresent, Arg(szNameList), Arg(pu4Size)});
  // The list is copied under the lock and handed out after the lock is released. The bPresent
  // argument is logged but does not filter the list.
  State& s = S();
  Bytes list;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Ends the effect of an earlier cancel. Until this runs, each wait in slot 1 under the
    // honouring cancel mode answers SAR_NOT_EVENTERR at once. It happens even when the reply makes
    // this call fail.
    s.cancelPending = false;
    list = MultiString(s.present);
  }
  return GiveList(c, list, szNameList, pu4Size);
}

u32 OBR_API ConnectDev(const char* szName, u32* phDev) {
  Call c(SCRIPTED_SLOT(ConnectDev), {Arg(szName), Arg(phDev)});
  c.InputText(szName);
  const Reply& r = c.reply();
  // A programmed failure or handle bypasses the present list completely, so a test can connect a
  // name that was never plugged in.
  if (r.result != SAR_OK || !r.words.empty()) return GiveHandle(c, phDev, DRV_HKIND_DEVICE);
  if (szName == nullptr || phDev == nullptr) return c.Answer(SAR_INVALIDPARAMERR);
  State& s = S();
  // Zero stands for "not present". It cannot clash with a real handle, because the low part of one
  // is at least 0x101.
  u32 handle = 0;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (IsPresent(s, szName)) {
      // One handle per name: reconnecting a device gives its handle again.
      std::size_t index = 0;
      while (index < s.knownNames.size() && s.knownNames[index] != szName) ++index;
      // Names are only appended here, never removed, so a name's index and hence its handle
      // survive an unplug and a later replug. The first name connected gets the low part 0x101,
      // the second 0x102.
      if (index == s.knownNames.size()) s.knownNames.emplace_back(szName);
      handle = (DRV_HKIND_DEVICE << DRV_HKIND_SHIFT) | static_cast<u32>(0x100 + index + 1);
    }
  }
  // An absent device is reported after the locked block has ended. The caller's handle is not
  // written in this case.
  if (handle == 0) return c.Answer(SAR_INVALIDPARAMERR);
  *phDev = handle;
  return c.Answer(SAR_OK);
}

u32 OBR_API DisConnectDev(u32 hDev) {
  // Only logs and answers. The name stays in knownNames, which is why connecting the same device
  // again yields the handle it had before.
  Call c(SCRIPTED_SLOT(DisConnectDev), {hDev});
  return Plain(c);
}

u32 OBR_API GetDevState(const char* szName, u32* pu4State) {
  Call c(SCRIPTED_SLOT(GetDevState), {Arg(szName), Arg(pu4State)});
  c.InputText(szName);
  // The real presence is worked out first and passed on as the built-in value, so a programmed
  // word overrides it. A null name counts as absent and is not an error.
  u32 state = DRV_DEV_ABSENT;
  if (szName != nullptr) {
    std::lock_guard<std::mutex> g(S().lock);
    state = IsPresent(S(), szName) ? DRV_DEV_PRESENT : DRV_DEV_ABSENT;
  }
  return GiveWords(c, {{pu4State, state}});
}

u32 OBR_API SetLabel(u32 hDev, const char* szLabel) {
  Call c(SCRIPTED_SLOT(SetLabel), {hDev, Arg(szLabel)});
  c.InputText(szLabel);
  return Plain(c);
}

u32 OBR_API GetDevInfo(u32 hDev, DrvDevInfo* pInfo) {
  Call c(SCRIPTED_SLOT(GetDevInfo), {hDev, Arg(pInfo)});
  return GiveRecord(c, pInfo, BuiltInDevInfo(hDev));
}

u32 OBR_API LockDev(u32 hDev, u32 u4TimeoutMs) {
  Call c(SCRIPTED_SLOT(LockDev), {hDev, u4TimeoutMs});
  return Plain(c);
}

u32 OBR_API UnlockDev(u32 hDev) {
  Call c(SCRIPTED_SLOT(UnlockDev), {hDev});
  return Plain(c);
}

u32 OBR_API Transmit(u32 hDev, const u8* pu1Command, u32 u4CommandLen, u8* pu1Response,
                     u32* pu4ResponseLen) {
  Call c(SCRIPTED_SLOT(Transmit), {hDev, Arg(pu1Command), u4CommandLen, Arg(pu1Response), Arg(pu4ResponseLen)});
  c.Input(pu1Command, u4CommandLen);
  // The output is whatever the reply holds; nothing is computed from the input. With no reply
  // programmed, slots answered this way succeed with a length of 0, so a test that needs real
  // output must supply it.
  return GiveBytes(c, c.reply().data, pu1Response, pu4ResponseLen);
}

u32 OBR_API ChangeDevAuthKey(u32 hDev, const u8* pu1Key, u32 u4KeyLen) {
  Call c(SCRIPTED_SLOT(ChangeDevAuthKey), {hDev, Arg(pu1Key), u4KeyLen});
  c.Input(pu1Key, u4KeyLen);
  return Plain(c);
}

u32 OBR_API DevAuth(u32 hDev, const u8* pu1AuthData, u32 u4Len) {
  Call c(SCRIPTED_SLOT(DevAuth), {hDev, Arg(pu1AuthData), u4Len});
  c.Input(pu1AuthData, u4Len);
  // The cryptogram is recorded but not checked. Whether authentication succeeds is up to the
  // programmed result.
  return Plain(c);
}

u32 OBR_API ChangePIN(u32 hApp, u32 u4PinType, const char* szOldPin, const char* szNewPin,
                      u32* pu4RetryCount) {
  Call c(SCRIPTED_SLOT(ChangePIN), {hApp, u4PinType, Arg(szOldPin), Arg(szNewPin), Arg(pu4RetryCount)});
  c.InputText(szOldPin);
  c.InputText(szNewPin);
  // The tries left are a fixed 10 and do not count down. For a failure that carries a count,
  // program both the result and a word; a failing reply without words leaves the caller's counter
  // unchanged.
  return GiveWords(c, {{pu4RetryCount, 10}});
}

u32 OBR_API GetPINInfo(u32 hApp, u32 u4PinType, u32* pu4MaxRetry, u32* pu4RemainRetry,
                       u32* pbDefaultPin) {
  Call c(SCRIPTED_SLOT(GetPINInfo), {hApp, u4PinType, Arg(pu4MaxRetry), Arg(pu4RemainRetry), Arg(pbDefaultPin)});
  // The order of these pairs fixes which reply word goes where: word 0 is the maximum, word 1 the
  // remaining tries, word 2 the default flag.
  return GiveWords(c, {{pu4MaxRetry, 10}, {pu4RemainRetry, 10}, {pbDefaultPin, 0}});
}

u32 OBR_API VerifyPIN(u32 hApp, u32 u4PinType, const char* szPin, u32* pu4RetryCount) {
  Call c(SCRIPTED_SLOT(VerifyPIN), {hApp, u4PinType, Arg(szPin), Arg(pu4RetryCount)});
  c.InputText(szPin);
  // No PIN is compared and no login state is kept, so any PIN succeeds unless a reply says
  // otherwise.
  return GiveWords(c, {{pu4RetryCount, 10}});
}

u32 OBR_API UnblockPIN(u32 hApp, const char* szAdminPin, const char* szNewUserPin,
                       u32* pu4RetryCount) {
  Call c(SCRIPTED_SLOT(UnblockPIN), {hApp, Arg(szAdminPin), Arg(szNewUserPin), Arg(pu4RetryCount)});
  c.InputText(szAdminPin);
  c.InputText(szNewUserPin);
  return GiveWords(c, {{pu4RetryCount, 10}});
}

u32 OBR_API ClearSecureState(u32 hApp) {
  Call c(SCRIPTED_SLOT(ClearSecureState), {hApp});
  return Plain(c);
}

u32 OBR_API CreateApplication(u32 hDev, const char* szAppName, const char* szAdminPin,
                              u32 u4AdminPinRetryCount, const char* szUserPin,
                              u32 u4UserPinRetryCount, u32 u4CreateFileRights, u32* phApp) {
  Call c(SCRIPTED_SLOT(CreateApplication), {hDev, Arg(szAppName), Arg(szAdminPin), u4AdminPinRetryCount, Arg(szUserPin),
              u4UserPinRetryCount, u4CreateFileRights, Arg(phApp)});
  c.InputText(szAppName);
  c.InputText(szAdminPin);
  c.InputText(szUserPin);
  // The application is not remembered: the handle is new on each call and the name does not show
  // up in EnumApplication afterwards.
  return GiveHandle(c, phApp, DRV_HKIND_APP);
}

u32 OBR_API EnumApplication(u32 hDev, char* szNameList, u32* pu4Size) {
  Call c(SCRIPTED_SLOT(EnumApplication), {hDev, Arg(szNameList), Arg(pu4Size)});
  // The built-in list is empty whatever was created before. A test that expects names here must
  // give the whole multi-string as reply data.
  return GiveList(c, MultiString({}), szNameList, pu4Size);
}

u32 OBR_API DeleteApplication(u32 hDev, const char* szAppName) {
  Call c(SCRIPTED_SLOT(DeleteApplication), {hDev, Arg(szAppName)});
  c.InputText(szAppName);
  return Plain(c);
}

u32 OBR_API OpenApplication(u32 hDev, const char* szAppName, u32* phApp) {
  Call c(SCRIPTED_SLOT(OpenApplication), {hDev, Arg(szAppName), Arg(phApp)});
  c.InputText(szAppName);
  return GiveHandle(c, phApp, DRV_HKIND_APP);
}

u32 OBR_API CloseApplication(u32 hApp) {
  Call c(SCRIPTED_SLOT(CloseApplication), {hApp});
  return Plain(c);
}

u32 OBR_API CreateFile(u32 hApp, const char* szFileName, u32 u4FileSize, u32 u4ReadRights,
                       u32 u4WriteRights) {
  Call c(SCRIPTED_SLOT(CreateFile), {hApp, Arg(szFileName), u4FileSize, u4ReadRights, u4WriteRights});
  c.InputText(szFileName);
  return Plain(c);
}

u32 OBR_API DeleteFile(u32 hApp, const char* szFileName) {
  Call c(SCRIPTED_SLOT(DeleteFile), {hApp, Arg(szFileName)});
  c.InputText(szFileName);
  return Plain(c);
}

u32 OBR_API EnumFiles(u32 hApp, char* szNameList, u32* pu4Size) {
  Call c(SCRIPTED_SLOT(EnumFiles), {hApp, Arg(szNameList), Arg(pu4Size)});
  return GiveList(c, MultiString({}), szNameList, pu4Size);
}

u32 OBR_API GetFileInfo(u32 hApp, const char* szFileName, DrvFileAttr* pAttr) {
  Call c(SCRIPTED_SLOT(GetFileInfo), {hApp, Arg(szFileName), Arg(pAttr)});
  c.InputText(szFileName);
  // The built-in record echoes the requested name, whether or not such a file was ever created,
  // and gives it size 0 and open rights. A null name leaves the name field zeroed.
  DrvFileAttr builtIn{};
  if (szFileName != nullptr) {
    // Cut to the field, without a NUL when the name fills it (the record is zeroed).
    const std::size_t n = std::strlen(szFileName);
    std::memcpy(builtIn.m_szFileName, szFileName,
                n < sizeof builtIn.m_szFileName ? n : sizeof builtIn.m_szFileName);
  }
  builtIn.m_u4FileSize = 0;
  builtIn.m_u4ReadRights = DRV_RIGHT_ANYONE;
  builtIn.m_u4WriteRights = DRV_RIGHT_ANYONE;
  return GiveRecord(c, pAttr, builtIn);
}

u32 OBR_API ReadFile(u32 hApp, const char* szFileName, u32 u4Offset, u32 u4Size, u8* pu1Data,
                     u32* pu4DataLen) {
  Call c(SCRIPTED_SLOT(ReadFile), {hApp, Arg(szFileName), u4Offset, u4Size, Arg(pu1Data), Arg(pu4DataLen)});
  c.InputText(szFileName);
  const Reply& r = c.reply();
  // This slot does not go through GiveBytes: its capacity is the u4Size argument and not the
  // length word, which is never read. There is also no size query, so a null buffer is an error.
  if (r.result != SAR_OK) {
    if (r.Has(SCRIPTED_FAULT_LENGTH)) Put(pu4DataLen, r.reportedLen);
    return c.Answer(r.result);
  }
  if (pu1Data == nullptr || pu4DataLen == nullptr) return c.Answer(SAR_INVALIDPARAMERR);
  // The offset is logged but does not move the start of the data. With 10 reply bytes and a u4Size
  // of 4, reads at offset 0 and at offset 4 both return the first 4 bytes; a test of a chunked
  // read queues one reply per chunk.
  const u32 n = r.data.size() < u4Size ? static_cast<u32>(r.data.size()) : u4Size;
  std::memcpy(pu1Data, r.data.data(), n);
  *pu4DataLen = r.Has(SCRIPTED_FAULT_LENGTH) ? r.reportedLen : n;
  return c.Answer(SAR_OK);
}

u32 OBR_API WriteFile(u32 hApp, const char* szFileName, u32 u4Offset, const u8* pu1Data,
                      u32 u4Size) {
  Call c(SCRIPTED_SLOT(WriteFile), {hApp, Arg(szFileName), u4Offset, Arg(pu1Data), u4Size});
  c.InputText(szFileName);
  c.Input(pu1Data, u4Size);
  // The written bytes live on in the log only; a later ReadFile does not return them.
  return Plain(c);
}

u32 OBR_API CreateContainer(u32 hApp, const char* szName, u32* phContainer) {
  Call c(SCRIPTED_SLOT(CreateContainer), {hApp, Arg(szName), Arg(phContainer)});
  c.InputText(szName);
  return GiveHandle(c, phContainer, DRV_HKIND_CONTAINER);
}

u32 OBR_API DeleteContainer(u32 hApp, const char* szName, u32 u4Reserved) {
  Call c(SCRIPTED_SLOT(DeleteContainer), {hApp, Arg(szName), u4Reserved});
  c.InputText(szName);
  return Plain(c);
}

u32 OBR_API OpenContainer(u32 hApp, const char* szName, u32* phContainer) {
  Call c(SCRIPTED_SLOT(OpenContainer), {hApp, Arg(szName), Arg(phContainer)});
  c.InputText(szName);
  return GiveHandle(c, phContainer, DRV_HKIND_CONTAINER);
}

u32 OBR_API CloseContainer(u32 hContainer) {
  Call c(SCRIPTED_SLOT(CloseContainer), {hContainer});
  return Plain(c);
}

u32 OBR_API EnumContainer(u32 hApp, char* szNameList, u32* pu4Size, u32 u4Reserved) {
  Call c(SCRIPTED_SLOT(EnumContainer), {hApp, Arg(szNameList), Arg(pu4Size), u4Reserved});
  return GiveList(c, MultiString({}), szNameList, pu4Size);
}

u32 OBR_API GetContainerType(u32 hContainer, u32* pu4Type) {
  Call c(SCRIPTED_SLOT(GetContainerType), {hContainer, Arg(pu4Type)});
  return GiveWords(c, {{pu4Type, DRV_CONTAINER_EMPTY}});
}

u32 OBR_API ImportCertificate(u32 hContainer, u32 bSign, const u8* pu1Cert, u32 u4CertLen) {
  Call c(SCRIPTED_SLOT(ImportCertificate), {hContainer, bSign, Arg(pu1Cert), u4CertLen});
  c.Input(pu1Cert, u4CertLen);
  return Plain(c);
}

u32 OBR_API ExportCertificate(u32 hContainer, u32 bSign, u8* pu1Cert, u32* pu4CertLen) {
  Call c(SCRIPTED_SLOT(ExportCertificate), {hContainer, bSign, Arg(pu1Cert), Arg(pu4CertLen)});
  return GiveBytes(c, c.reply().data, pu1Cert, pu4CertLen);
}

u32 OBR_API GenRandom(u32 hDev, u8* pu1Random, u32 u4Len) {
  Call c(SCRIPTED_SLOT(GenRandom), {hDev, Arg(pu1Random), u4Len});
  const Reply& r = c.reply();
  if (r.result != SAR_OK) return c.Answer(r.result);
  if (pu1Random == nullptr) return c.Answer(SAR_INVALIDPARAMERR);
  // The bytes are predictable on purpose of comparison: without data they run from 0xA0 to 0xBF
  // and start again at index 32. Reply data 1, 2, 3 with a length of 5 gives 1, 2, 3, 1, 2.
  // Testing for empty data first also keeps the remainder from dividing by zero.
  for (u32 i = 0; i < u4Len; ++i) {
    pu1Random[i] = r.data.empty() ? static_cast<u8>(0xA0 + (i & 0x1F)) : r.data[i % r.data.size()];
  }
  return c.Answer(SAR_OK);
}

// ---- the other standard slots -----------------------------------------------------------------

u32 OBR_API ExtRSAPubKeyOperation(u32 hContainer, const DrvRsaPubKeyBlob* pBlob,
                                  const u8* pu1Input, u32 u4InputLen, u8* pu1Output,
                                  u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(ExtRSAPubKeyOperation), {hContainer, Arg(pBlob), Arg(pu1Input), u4InputLen, Arg(pu1Output),
              Arg(pu4OutputLen)});
  // The whole key structure is copied, so a pointer that is not null must refer to a complete
  // blob, not just to its used part.
  c.Input(pBlob, sizeof(DrvRsaPubKeyBlob));
  c.Input(pu1Input, u4InputLen);
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API ExportPublicKey(u32 hContainer, u32 bSign, u8* pu1Blob, u32* pu4BlobLen) {
  Call c(SCRIPTED_SLOT(ExportPublicKey), {hContainer, bSign, Arg(pu1Blob), Arg(pu4BlobLen)});
  return GiveBytes(c, c.reply().data, pu1Blob, pu4BlobLen);
}

u32 OBR_API SetSymmKey(u32 hOwner, const u8* pu1Key, u32 u4AlgId, u32* phKey) {
  Call c(SCRIPTED_SLOT(SetSymmKey), {hOwner, Arg(pu1Key), u4AlgId, Arg(phKey)});
  // The slot has no length argument, so 16 bytes are read whatever algorithm is named; the
  // caller's key buffer must hold at least that many.
  c.Input(pu1Key, 16);
  return GiveHandle(c, phKey, DRV_HKIND_KEY);
}

u32 OBR_API EncryptInit(u32 hKey, DrvBlockCipherParam param) {
  Call c(SCRIPTED_SLOT(EncryptInit), {hKey});
  // The parameter arrives by value, so it has no caller address worth logging. Its bytes are
  // recorded as an input instead, and the logged arguments hold the key handle alone.
  c.Input(&param, sizeof param);
  return Plain(c);
}

u32 OBR_API Encrypt(u32 hKey, const u8* pu1Input, u32 u4InputLen, u8* pu1Output,
                    u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(Encrypt), {hKey, Arg(pu1Input), u4InputLen, Arg(pu1Output), Arg(pu4OutputLen)});
  c.Input(pu1Input, u4InputLen);
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API EncryptUpdate(u32 hKey, const u8* pu1Input, u32 u4InputLen, u8* pu1Output,
                          u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(EncryptUpdate), {hKey, Arg(pu1Input), u4InputLen, Arg(pu1Output), Arg(pu4OutputLen)});
  c.Input(pu1Input, u4InputLen);
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API EncryptFinal(u32 hKey, u8* pu1Output, u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(EncryptFinal), {hKey, Arg(pu1Output), Arg(pu4OutputLen)});
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API DecryptUpdate(u32 hKey, const u8* pu1Input, u32 u4InputLen, u8* pu1Output,
                          u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(DecryptUpdate), {hKey, Arg(pu1Input), u4InputLen, Arg(pu1Output), Arg(pu4OutputLen)});
  c.Input(pu1Input, u4InputLen);
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API DecryptFinal(u32 hKey, u8* pu1Output, u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(DecryptFinal), {hKey, Arg(pu1Output), Arg(pu4OutputLen)});
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API DigestInit(u32 hDev, u32 u4AlgId, const DrvEccPubKeyBlob* pPubKey, const u8* pu1Id,
                       u32 u4IdLen, u32* phHash) {
  Call c(SCRIPTED_SLOT(DigestInit), {hDev, u4AlgId, Arg(pPubKey), Arg(pu1Id), u4IdLen, Arg(phHash)});
  // The public key has a fixed size while the identity brings its own length. Both are logged in
  // this order, so the identity is input 1 even when no key is passed.
  c.Input(pPubKey, sizeof(DrvEccPubKeyBlob));
  c.Input(pu1Id, u4IdLen);
  return GiveHandle(c, phHash, DRV_HKIND_DIGEST);
}

u32 OBR_API Digest(u32 hHash, const u8* pu1Input, u32 u4InputLen, u8* pu1Output,
                   u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(Digest), {hHash, Arg(pu1Input), u4InputLen, Arg(pu1Output), Arg(pu4OutputLen)});
  c.Input(pu1Input, u4InputLen);
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API DigestUpdate(u32 hHash, const u8* pu1Input, u32 u4InputLen) {
  Call c(SCRIPTED_SLOT(DigestUpdate), {hHash, Arg(pu1Input), u4InputLen});
  c.Input(pu1Input, u4InputLen);
  return Plain(c);
}

u32 OBR_API DigestFinal(u32 hHash, u8* pu1Output, u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(DigestFinal), {hHash, Arg(pu1Output), Arg(pu4OutputLen)});
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API CloseHandle(u32 hHandle) {
  // Nothing is released. A key handle recorded by GetKeyHandle stays in keyHandles, so
  // GetKeyHandleInfo still recognises it after it was closed.
  Call c(SCRIPTED_SLOT(CloseHandle), {hHandle});
  return Plain(c);
}

// ---- this system's slots ----------------------------------------------------------------------

u32 OBR_API ResetDev(u32 hDev, u32 u4ResetType, u32 u4Reserved) {
  Call c(SCRIPTED_SLOT(ResetDev), {hDev, u4ResetType, u4Reserved});
  return Plain(c);
}

u32 OBR_API BlankDev(u32 hDev) {
  Call c(SCRIPTED_SLOT(BlankDev), {hDev});
  return Plain(c);
}

u32 OBR_API FormatDev(u32 hDev, const u8* pu1AuthKey, u32 u4AuthKeyLen, const u8* pu1DevPinValue,
                      u32 u4DevPinValueLen, u32 u4RetryLimit) {
  Call c(SCRIPTED_SLOT(FormatDev), {hDev, Arg(pu1AuthKey), u4AuthKeyLen, Arg(pu1DevPinValue), u4DevPinValueLen,
              u4RetryLimit});
  c.Input(pu1AuthKey, u4AuthKeyLen);
  c.Input(pu1DevPinValue, u4DevPinValueLen);
  return Plain(c);
}

u32 OBR_API VerifyDevPin(u32 hDev, const u8* pu1DevPinValue, u32 u4Len) {
  Call c(SCRIPTED_SLOT(VerifyDevPin), {hDev, Arg(pu1DevPinValue), u4Len});
  c.Input(pu1DevPinValue, u4Len);
  return Plain(c);
}

u32 OBR_API ChangeDevPin(u32 hDev, const u8* pu1OldValue, const u8* pu1NewValue) {
  Call c(SCRIPTED_SLOT(ChangeDevPin), {hDev, Arg(pu1OldValue), Arg(pu1NewValue)});
  // Neither value comes with a length, so both buffers must hold the full DRV_DEV_PIN_VALUE_LEN
  // bytes.
  c.Input(pu1OldValue, DRV_DEV_PIN_VALUE_LEN);
  c.Input(pu1NewValue, DRV_DEV_PIN_VALUE_LEN);
  return Plain(c);
}

u32 OBR_API CreateApplicationEx(u32 hDev, const char* szAppName, const u8* pu1SoPin,
                                u32 u4SoPinLen, u32 u4SoPinCount, const u8* pu1UserPin,
                                u32 u4UserPinLen, u32 u4UserPinCount, u32 u4CreateFileRights,
                                u32 u4Mode) {
  // This call uses the limits of a log entry in full: ten arguments and three inputs. Another one
  // of either would need larger SCRIPTED_MAX_ARGS or SCRIPTED_MAX_INPUTS.
  Call c(SCRIPTED_SLOT(CreateApplicationEx), {hDev, Arg(szAppName), Arg(pu1SoPin), u4SoPinLen, u4SoPinCount, Arg(pu1UserPin),
              u4UserPinLen, u4UserPinCount, u4CreateFileRights, u4Mode});
  c.InputText(szAppName);
  // These PINs are counted byte strings, not text ending in NUL as in CreateApplication, so they
  // are copied by length and may contain zero bytes.
  c.Input(pu1SoPin, u4SoPinLen);
  c.Input(pu1UserPin, u4UserPinLen);
  return Plain(c);
}

u32 OBR_API OpenFile(u32 hApp, const char* szFileName, u32* phFile) {
  Call c(SCRIPTED_SLOT(OpenFile), {hApp, Arg(szFileName), Arg(phFile)});
  c.InputText(szFileName);
  return GiveHandle(c, phFile, DRV_HKIND_FILE);
}

u32 OBR_API GetFileHandleInfo(u32 hFile, char* szFileName, u32* phApp) {
  Call c(SCRIPTED_SLOT(GetFileHandleInfo), {hFile, Arg(szFileName), Arg(phApp)});
  const Reply& r = c.reply();
  // As with the other handle outputs, a programmed word is stored even when the call then fails;
  // the file name is written only on success.
  if (!r.words.empty()) Put(phApp, r.words[0]);
  if (r.result != SAR_OK) return c.Answer(r.result);
  if (szFileName == nullptr || phApp == nullptr) return c.Answer(SAR_INVALIDPARAMERR);
  const Bytes name = r.data.empty() ? Bytes{'F', 'I', 'L', 'E'} : r.data;
  // One byte is kept back for the NUL. In the 36-byte buffer a 40-byte name keeps its first 35
  // bytes, and the NUL goes to index 35.
  const std::size_t n = name.size() < DRV_FILE_NAME_BUF - 1 ? name.size() : DRV_FILE_NAME_BUF - 1;
  std::memcpy(szFileName, name.data(), n);
  szFileName[n] = 0;
  if (r.words.empty()) *phApp = (DRV_HKIND_APP << DRV_HKIND_SHIFT) | 1u;
  return c.Answer(SAR_OK);
}

u32 OBR_API GetKeyHandle(u32 hContainer, u32 bSign, u32 bPrivate, u32* phKey) {
  Call c(SCRIPTED_SLOT(GetKeyHandle), {hContainer, bSign, bPrivate, Arg(phKey)});
  // GiveHandle has already answered and logged the call when the bookkeeping below runs. That is
  // why the result is kept in a variable and returned at the end.
  const u32 rc = GiveHandle(c, phKey, DRV_HKIND_KEY);
  if (rc == SAR_OK && phKey != nullptr) {
    std::lock_guard<std::mutex> g(S().lock);
    // The handle is read back from the caller's variable, so a programmed handle is remembered
    // just like a fresh one. GetKeyHandleInfo later finds its container, sign and private flags
    // here. Failed calls add nothing.
    S().keyHandles.push_back({*phKey, hContainer, bSign, bPrivate});
  }
  return rc;
}

u32 OBR_API GetKeyHandleInfo(u32 hKey, u32* phContainer, u32* pbSign, u32* pbPrivate) {
  Call c(SCRIPTED_SLOT(GetKeyHandleInfo), {hKey, Arg(phContainer), Arg(pbSign), Arg(pbPrivate)});
  const Reply& r = c.reply();
  // A programmed failure or any programmed word switches the lookup off. Outputs without a word
  // then get 0, not the values remembered for the handle.
  if (r.result != SAR_OK || !r.words.empty()) {
    return GiveWords(c, {{phContainer, 0}, {pbSign, 0}, {pbPrivate, 0}});
  }
  // Built in: the handles slot 95 gave out; anything else is "not an asymmetric key".
  State::KeyInfo found{};
  // A separate flag is needed because a zeroed record could not be told from a key whose container
  // and flags are really 0.
  bool known = false;
  {
    std::lock_guard<std::mutex> g(S().lock);
    // The search runs on after a match, so the latest entry wins. This matters when a test
    // programs the same handle for two GetKeyHandle calls with different flags.
    for (const auto& k : S().keyHandles) {
      if (k.handle == hKey) {
        found = k;
        known = true;
      }
    }
  }
  if (!known) return c.Answer(SAR_INVALIDHANDLEERR);
  // The match was copied out under the lock, so the outputs can be written without holding it and
  // without pointing into a vector that may grow.
  Put(phContainer, found.container);
  Put(pbSign, found.sign);
  Put(pbPrivate, found.priv);
  return c.Answer(SAR_OK);
}

u32 OBR_API GetContainerInfo(u32 hContainer, DrvContainerInfo* pInfo) {
  Call c(SCRIPTED_SLOT(GetContainerInfo), {hContainer, Arg(pInfo)});
  DrvContainerInfo builtIn{};
  builtIn.m_u4Type = DRV_CONTAINER_EMPTY;
  std::strcpy(builtIn.m_szName, "Container");
  return GiveRecord(c, pInfo, builtIn);
}

u32 OBR_API ImportKeyPair(u32 hContainer, u32 u4Kind, const u8* pu1Blob) {
  Call c(SCRIPTED_SLOT(ImportKeyPair), {hContainer, u4Kind, Arg(pu1Blob)});
  // The blob has no length argument, so its size follows from the kind. For an unknown kind the
  // size is 0 and none of the caller's memory is read, since its layout is not known.
  const std::size_t size = u4Kind == DRV_IMPORT_ECC ? sizeof(DrvEccKeyPairImport)
                           : (u4Kind == DRV_IMPORT_RSA_EXCHANGE || u4Kind == DRV_IMPORT_RSA_SIGN)
                               ? sizeof(DrvRsaKeyPairImport)
                               : 0;
  c.Input(pu1Blob, size);
  return Plain(c);
}

u32 OBR_API DeleteContainerObject(u32 hContainer, u32 bSign, u32 u4Object) {
  Call c(SCRIPTED_SLOT(DeleteContainerObject), {hContainer, bSign, u4Object});
  return Plain(c);
}

u32 OBR_API GenKeyPair(u32 hContainer, u32 u4Param, u32 u4Reserved) {
  Call c(SCRIPTED_SLOT(GenKeyPair), {hContainer, u4Param, u4Reserved});
  return Plain(c);
}

u32 OBR_API PriKeyOperation(u32 hContainer, u32 bSign, u32 u4Op, OBR_ENTRY uExtra,
                            const u8* pu1Input, u32 u4InputLen, u8* pu1Output,
                            u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(PriKeyOperation), {hContainer, bSign, u4Op, uExtra, Arg(pu1Input), u4InputLen, Arg(pu1Output),
               Arg(pu4OutputLen)});
  c.Input(pu1Input, u4InputLen);
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API ExtECCPubKeyOperation(u32 hContainer, u32 u4Op, const DrvEccPubKeyBlob* pBlob,
                                  const u8* pu1Data, u32 u4DataLen,
                                  const DrvEccSignatureBlob* pSignature, u8* pu1Output,
                                  u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(ExtECCPubKeyOperation), {hContainer, u4Op, Arg(pBlob), Arg(pu1Data), u4DataLen, Arg(pSignature),
               Arg(pu1Output), Arg(pu4OutputLen)});
  c.Input(pBlob, sizeof(DrvEccPubKeyBlob));
  c.Input(pu1Data, u4DataLen);
  c.Input(pSignature, sizeof(DrvEccSignatureBlob));
  // This test comes after the inputs are recorded, so a verification still logs the key, the data
  // and the signature.
  if (pu4OutputLen == nullptr) return Plain(c);  // a verification hands nothing out
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API GetStreamState(u32 hKey, u32 bEncrypt) {
  Call c(SCRIPTED_SLOT(GetStreamState), {hKey, bEncrypt});
  // The return value is a stream state and not an error code, so the default result of an
  // unprogrammed reply would not fit. Any programmed reply, even one set only for its delay,
  // supplies the state through its result.
  return c.Answer(c.reply().scripted ? c.reply().result : DRV_STREAM_IDLE);
}

u32 OBR_API DecryptOneStep(u32 hKey, const u8* pu1Input, u32 u4InputLen, u8* pu1Output,
                           u32* pu4OutputLen) {
  Call c(SCRIPTED_SLOT(DecryptOneStep), {hKey, Arg(pu1Input), u4InputLen, Arg(pu1Output), Arg(pu4OutputLen)});
  c.Input(pu1Input, u4InputLen);
  return GiveBytes(c, c.reply().data, pu1Output, pu4OutputLen);
}

u32 OBR_API SetSymmKeyParam(u32 hKey, u32 u4ParamType, const void* pvParam, u32 u4ParamLen) {
  Call c(SCRIPTED_SLOT(SetSymmKeyParam), {hKey, u4ParamType, Arg(pvParam), u4ParamLen});
  c.Input(pvParam, u4ParamLen);
  return Plain(c);
}

u32 OBR_API GetSymmKeyParam(u32 hKey, u32 u4ParamType, void* pvParam, u32* pu4ParamLen) {
  Call c(SCRIPTED_SLOT(GetSymmKeyParam), {hKey, u4ParamType, Arg(pvParam), Arg(pu4ParamLen)});
  return GiveBytes(c, c.reply().data, static_cast<u8*>(pvParam), pu4ParamLen);
}

u32 OBR_API LibControl(u32 u4Reserved1, u32 u4Command, u32 u4Reserved3, u32 u4Reserved4) {
  Call c(SCRIPTED_SLOT(LibControl), {u4Reserved1, u4Command, u4Reserved3, u4Reserved4});
  return Plain(c);
}

// ---- the table --------------------------------------------------------------------------------

static_assert(SCRIPTED_SLOTS == DRV_TABLE_SLOTS, "the control interface numbers every slot");

// Fills every slot the contract names, then clears those the test asked to leave out.
void Fill(DriverTable& t) {
  // Each assignment compiles only if the function has the exact type of its field. Table positions
  // not named here keep what the caller's table already held.
  t.WaitForDevEvent = &WaitForDevEvent;
  t.CancelWaitForDevEvent = &CancelWaitForDevEvent;
  t.EnumDev = &EnumDev;
  t.ConnectDev = &ConnectDev;
  t.DisConnectDev = &DisConnectDev;
  t.GetDevState = &GetDevState;
  t.SetLabel = &SetLabel;
  t.GetDevInfo = &GetDevInfo;
  t.LockDev = &LockDev;
  t.UnlockDev = &UnlockDev;
  t.Transmit = &Transmit;
  t.ChangeDevAuthKey = &ChangeDevAuthKey;
  t.DevAuth = &DevAuth;
  t.ChangePIN = &ChangePIN;
  t.GetPINInfo = &GetPINInfo;
  t.VerifyPIN = &VerifyPIN;
  t.UnblockPIN = &UnblockPIN;
  t.ClearSecureState = &ClearSecureState;
  t.CreateApplication = &CreateApplication;
  t.EnumApplication = &EnumApplication;
  t.DeleteApplication = &DeleteApplication;
  t.OpenApplication = &OpenApplication;
  t.CloseApplication = &CloseApplication;
  t.CreateFile = &CreateFile;
  t.DeleteFile = &DeleteFile;
  t.EnumFiles = &EnumFiles;
  t.GetFileInfo = &GetFileInfo;
  t.ReadFile = &ReadFile;
  t.WriteFile = &WriteFile;
  t.CreateContainer = &CreateContainer;
  t.DeleteContainer = &DeleteContainer;
  t.OpenContainer = &OpenContainer;
  t.CloseContainer = &CloseContainer;
  t.EnumContainer = &EnumContainer;
  t.GetContainerType = &GetContainerType;
  t.ImportCertificate = &ImportCertificate;
  t.ExportCertificate = &ExportCertificate;
  t.GenRandom = &GenRandom;
  t.ExtRSAPubKeyOperation = &ExtRSAPubKeyOperation;
  t.ExportPublicKey = &ExportPublicKey;
  t.SetSymmKey = &SetSymmKey;
  t.EncryptInit = &EncryptInit;
  t.Encrypt = &Encrypt;
  t.EncryptUpdate = &EncryptUpdate;
  t.EncryptFinal = &EncryptFinal;
  t.DecryptUpdate = &DecryptUpdate;
  t.DecryptFinal = &DecryptFinal;
  t.DigestInit = &DigestInit;
  t.Digest = &Digest;
  t.DigestUpdate = &DigestUpdate;
  t.DigestFinal = &DigestFinal;
  t.CloseHandle = &CloseHandle;
  t.ResetDev = &ResetDev;
  t.BlankDev = &BlankDev;
  t.FormatDev = &FormatDev;
  t.VerifyDevPin = &VerifyDevPin;
  t.ChangeDevPin = &ChangeDevPin;
  t.CreateApplicationEx = &CreateApplicationEx;
  t.OpenFile = &OpenFile;
  t.GetFileHandleInfo = &GetFileHandleInfo;
  t.GetKeyHandle = &GetKeyHandle;
  t.GetKeyHandleInfo = &GetKeyHandleInfo;
  t.GetContainerInfo = &GetContainerInfo;
  t.ImportKeyPair = &ImportKeyPair;
  t.DeleteContainerObject = &DeleteContainerObject;
  t.GenKeyPair = &GenKeyPair;
  t.PriKeyOperation = &PriKeyOperation;
  t.ExtECCPubKeyOperation = &ExtECCPubKeyOperation;
  t.GetStreamState = &GetStreamState;
  t.DecryptOneStep = &DecryptOneStep;
  t.SetSymmKeyParam = &SetSymmKeyParam;
  t.GetSymmKeyParam = &GetSymmKeyParam;
  t.LibControl = &LibControl;

  State& s = S();
  // The lock covers the omitted flags and the version, which the control interface can change from
  // other threads. The assignments above touch only the caller's table and need no lock.
  std::lock_guard<std::mutex> g(s.lock);
  auto* slots = reinterpret_cast<void**>(&t);
  // The table is walked as an array of pointers indexed by slot number, so slots[3] is EnumDev.
  // The walk starts at 1 because index 0 is not a slot; the version is written separately after
  // it. Clearing must follow the assignments, or they would put the omitted slots back.
  for (u32 i = 1; i < SCRIPTED_SLOTS; ++i) {
    if (s.slots[i].omitted) slots[i] = nullptr;
  }
  t.Version = s.tableVersion;
}

}  // namespace
}  // namespace scripted

// The entry point the library looks up by name. It is logged as slot 0 and follows a reply set for
// that number, so a test can make loading the driver fail.
OBR_EXPORT OBR_U32 OBR_API GetFunctionlistAddr(DriverTable* pTable) {
  using namespace scripted;
  Call c(SCRIPTED_SLOT_GET_FUNCTION_LIST, {Arg(pTable)});
  // The version must be recorded before Fill runs, because Fill overwrites it. The log thus shows
  // what the caller asked for, not what it was given.
  if (pTable != nullptr) c.Input(&pTable->Version, sizeof pTable->Version);
  // With a programmed failure the table stays exactly as the caller passed it, version included. A
  // null table is logged and skipped, and the answer is still the programmed result.
  if (pTable != nullptr && c.reply().result == SAR_OK) Fill(*pTable);
  return c.Answer(c.reply().result);
}

// The export's type must be the contract's.
static_assert(sizeof(DrvGetFunctionListFn) == sizeof(&GetFunctionlistAddr));
// This initialisation is the check that counts: a function with other arguments or another return
// type does not convert to the contract's pointer type and stops the build. The size comparison
// alone would not notice that.
[[maybe_unused]] static const DrvGetFunctionListFn kExportMatchesContract = &GetFunctionlistAddr;
