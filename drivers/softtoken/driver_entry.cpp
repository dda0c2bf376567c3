// The driver's two exports: the driver table for the middleware and the control table for
// `obr token` and the tests. Every slot of both is handed out inside a frame that catches: the
// callers are C code (under __stdcall on Windows) that no C++ exception may unwind into.
#include <cstring>
#include <type_traits>

#include "crypto.h"
#include "driver_state.h"
#include "obrion/obr_driver.h"
#include "slots.h"
#include "softtoken/softtoken_control.h"
#include "token_store.h"

namespace obr::softtoken {

// Defined in control.cpp; this declaration has to be kept in step with it.
void FillControlTable(SoftTokenControlTable* t);

namespace {

// The frame of a slot, made from the slot's own function-pointer type. The slots throw nothing
// on purpose, so what arrives here is std::bad_alloc (or an exception of the standard library
// under memory pressure): the answer is SAR_MEMORYERR. The slot's frame objects have unwound by
// then, so its locks are released and a change it had not committed is not in the store.
template <auto Call, typename Fn>
struct Frame;
template <auto Call, typename... A>
struct Frame<Call, OBR_U32(OBR_API*)(A...)> {
  static OBR_U32 OBR_API Answer(A... a) noexcept {
    try {
      return Call(a...);
    } catch (...) {
      return SAR_MEMORYERR;
    }
  }
};
template <auto Slot>
constexpr auto Guarded = &Frame<Slot, std::remove_cv_t<decltype(Slot)>>::Answer;

// Answers SAR_NOTSUPPORTYETERR with exactly the arguments of its slot, so that under __stdcall
// the stack stays balanced for whichever slot the caller uses.
template <class Fn>
struct NotYet;
template <class... A>
struct NotYet<OBR_U32(OBR_API*)(A...)> {
  static OBR_U32 OBR_API Answer(A...) noexcept { return SAR_NOTSUPPORTYETERR; }
};
template <class Fn>
void NotYetFor(Fn& slot) {
  slot = &NotYet<Fn>::Answer;
}

// The control functions as control.cpp fills them, each called through ControlSlot below.
const SoftTokenControlTable& Unguarded() {
  static const SoftTokenControlTable table = [] {
    SoftTokenControlTable t;
    std::memset(&t, 0, sizeof t);
    FillControlTable(&t);
    return t;
  }();
  return table;
}

// A control function's frame: catches like Frame and, with JudgeStore, answers SAR_FILEERR
// without calling the function when its store may not be used (StoreProblem tells why). StoreDir
// is not judged: it reads nothing of the store.
template <typename M>
struct MemberOf;
template <typename M>
struct MemberOf<M SoftTokenControlTable::*> {
  using type = M;
};
template <auto Member, bool JudgeStore, typename Fn>
struct ControlFrame;
template <auto Member, bool JudgeStore, typename... A>
struct ControlFrame<Member, JudgeStore, OBR_U32(OBR_API*)(const char*, A...)> {
  static OBR_U32 OBR_API Answer(const char* szStore, A... a) noexcept {
    try {
      if constexpr (JudgeStore) {
        std::string dir = Store::Resolve(szStore);
        if (!dir.empty() && !Store(dir).Trusted()) return SAR_FILEERR;
      }
      return (Unguarded().*Member)(szStore, a...);
    } catch (...) {
      return SAR_MEMORYERR;
    }
  }
};
template <auto Member, bool JudgeStore = true>
constexpr auto ControlSlot =
    &ControlFrame<Member, JudgeStore, typename MemberOf<decltype(Member)>::type>::Answer;

OBR_U32 OBR_API StoreProblem(const char* szStore, char* szText, OBR_U32* pu4Len) {
  if (pu4Len == nullptr) return SAR_INVALIDPARAMERR;
  if (!crypto::Init()) return SAR_FAIL;
  std::string dir = Store::Resolve(szStore);
  std::string text = dir.empty() ? std::string("no token store can be found (no home directory)")
                                 : Store(dir).Problem();
  return GiveOutput(text.c_str(), text.size() + 1, szText, pu4Len);
}

OBR_U32 OBR_API GetFunctionList(DriverTable* t) {
  if (t == nullptr) return SAR_INVALIDPARAMERR;
  crypto::Init();
  t->WaitForDevEvent = Guarded<&WaitForDevEvent>;
  t->CancelWaitForDevEvent = Guarded<&CancelWaitForDevEvent>;
  t->EnumDev = Guarded<&EnumDev>;
  t->ConnectDev = Guarded<&ConnectDev>;
  t->DisConnectDev = Guarded<&DisConnectDev>;
  t->GetDevState = Guarded<&GetDevState>;
  t->SetLabel = Guarded<&SetLabel>;
  t->GetDevInfo = Guarded<&GetDevInfo>;
  t->LockDev = Guarded<&LockDev>;
  t->UnlockDev = Guarded<&UnlockDev>;
  t->Transmit = Guarded<&Transmit>;
  NotYetFor(t->ChangeDevAuthKey);
  t->DevAuth = Guarded<&DevAuth>;
  t->ChangePIN = Guarded<&ChangePIN>;
  t->GetPINInfo = Guarded<&GetPINInfo>;
  t->VerifyPIN = Guarded<&VerifyPIN>;
  t->UnblockPIN = Guarded<&UnblockPIN>;
  t->ClearSecureState = Guarded<&ClearSecureState>;
  NotYetFor(t->CreateApplication);
  t->EnumApplication = Guarded<&EnumApplication>;
  t->DeleteApplication = Guarded<&DeleteApplication>;
  t->OpenApplication = Guarded<&OpenApplication>;
  t->CloseApplication = Guarded<&CloseApplication>;
  t->CreateFile = Guarded<&CreateFile>;
  t->DeleteFile = Guarded<&DeleteFile>;
  t->EnumFiles = Guarded<&EnumFiles>;
  t->GetFileInfo = Guarded<&GetFileInfo>;
  t->ReadFile = Guarded<&ReadFile>;
  t->WriteFile = Guarded<&WriteFile>;
  t->CreateContainer = Guarded<&CreateContainer>;
  t->DeleteContainer = Guarded<&DeleteContainer>;
  t->OpenContainer = Guarded<&OpenContainer>;
  t->CloseContainer = Guarded<&CloseContainer>;
  t->EnumContainer = Guarded<&EnumContainer>;
  t->GetContainerType = Guarded<&GetContainerType>;
  t->ImportCertificate = Guarded<&ImportCertificate>;
  t->ExportCertificate = Guarded<&ExportCertificate>;
  t->GenRandom = Guarded<&GenRandom>;
  t->ExtRSAPubKeyOperation = Guarded<&ExtRSAPubKeyOperation>;
  t->ExportPublicKey = Guarded<&ExportPublicKey>;
  t->SetSymmKey = Guarded<&SetSymmKey>;
  t->EncryptInit = Guarded<&EncryptInit>;
  t->Encrypt = Guarded<&Encrypt>;
  t->EncryptUpdate = Guarded<&EncryptUpdate>;
  t->EncryptFinal = Guarded<&EncryptFinal>;
  t->DecryptUpdate = Guarded<&DecryptUpdate>;
  t->DecryptFinal = Guarded<&DecryptFinal>;
  t->DigestInit = Guarded<&DigestInit>;
  t->Digest = Guarded<&Digest>;
  t->DigestUpdate = Guarded<&DigestUpdate>;
  t->DigestFinal = Guarded<&DigestFinal>;
  t->CloseHandle = Guarded<&CloseHandle>;
  t->ResetDev = Guarded<&ResetDev>;
  t->BlankDev = Guarded<&BlankDev>;
  t->FormatDev = Guarded<&FormatDev>;
  t->VerifyDevPin = Guarded<&VerifyDevPin>;
  t->ChangeDevPin = Guarded<&ChangeDevPin>;
  t->CreateApplicationEx = Guarded<&CreateApplicationEx>;
  t->OpenFile = Guarded<&OpenFile>;
  t->GetFileHandleInfo = Guarded<&GetFileHandleInfo>;
  t->GetKeyHandle = Guarded<&GetKeyHandle>;
  t->GetKeyHandleInfo = Guarded<&GetKeyHandleInfo>;
  t->GetContainerInfo = Guarded<&GetContainerInfo>;
  t->ImportKeyPair = Guarded<&ImportKeyPair>;
  t->DeleteContainerObject = Guarded<&DeleteContainerObject>;
  t->GenKeyPair = Guarded<&GenKeyPair>;
  t->PriKeyOperation = Guarded<&PriKeyOperation>;
  t->ExtECCPubKeyOperation = Guarded<&ExtECCPubKeyOperation>;
  t->GetStreamState = Guarded<&GetStreamState>;
  t->DecryptOneStep = Guarded<&DecryptOneStep>;
  t->SetSymmKeyParam = Guarded<&SetSymmKeyParam>;
  t->GetSymmKeyParam = Guarded<&GetSymmKeyParam>;
  t->LibControl = Guarded<&LibControl>;
  t->Version = DRV_CONTRACT_VERSION;
  return SAR_OK;
}

OBR_U32 OBR_API GetControl(SoftTokenControlTable* t) {
  if (t == nullptr) return SAR_INVALIDPARAMERR;
  crypto::Init();
  t->Version = Unguarded().Version;
  t->Create = ControlSlot<&SoftTokenControlTable::Create>;
  t->Delete = ControlSlot<&SoftTokenControlTable::Delete>;
  t->Plug = ControlSlot<&SoftTokenControlTable::Plug>;
  t->Unplug = ControlSlot<&SoftTokenControlTable::Unplug>;
  t->List = ControlSlot<&SoftTokenControlTable::List>;
  t->StoreDir = ControlSlot<&SoftTokenControlTable::StoreDir, false>;
  t->StoreProblem = Guarded<&StoreProblem>;
  return SAR_OK;
}

}  // namespace
}  // namespace obr::softtoken

using namespace obr::softtoken;

OBR_EXPORT OBR_U32 OBR_API GetFunctionlistAddr(DriverTable* t) {
  return Guarded<&GetFunctionList>(t);
}

OBR_EXPORT OBR_U32 OBR_API SoftTokenGetControl(SoftTokenControlTable* t) {
  return Guarded<&GetControl>(t);
}
