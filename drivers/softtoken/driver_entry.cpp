// The driver's two exports: the driver table for the middleware and the control table for
// `obr token` and the tests.
#include "crypto.h"
#include "obrion/obr_driver.h"
#include "slots.h"
#include "softtoken/softtoken_control.h"

namespace obr::softtoken {

// Defined in control.cpp; this declaration has to be kept in step with it.
void FillControlTable(SoftTokenControlTable* t);

namespace {

// Answers SAR_NOTSUPPORTYETERR with exactly the arguments of its slot, so that under __stdcall
// the stack stays balanced for whichever slot the caller uses.
template <class Fn>
struct NotYet;
// Takes the argument list A out of the slot's own pointer type. The general template has no body,
// so a slot of another shape fails to compile instead of getting a stub with the wrong arguments.
template <class... A>
struct NotYet<OBR_U32(OBR_API*)(A...)> {
  // Ignores its arguments, so the caller's output buffers and lengths stay as they were.
  static OBR_U32 OBR_API Answer(A...) { return SAR_NOTSUPPORTYETERR; }
};
// Fn is deduced from the table field, so a slot whose parameters change gets a fitting stub
// without an edit here.
template <class Fn>
void NotYetFor(Fn& slot) {
  slot = &NotYet<Fn>::Answer;
}

}  // namespace
}  // namespace obr::softtoken

using namespace obr::softtoken;

OBR_EXPORT OBR_U32 OBR_API GetFunctionlistAddr(DriverTable* t) {
  if (t == nullptr) return SAR_INVALIDPARAMERR;
  // Runs before the caller can reach a slot through this table, since PIN checks need libgcrypt
  // set up; a repeated call does no second set-up.
  crypto::Init();
  t->WaitForDevEvent = &WaitForDevEvent;
  t->CancelWaitForDevEvent = &CancelWaitForDevEvent;
  t->EnumDev = &EnumDev;
  t->ConnectDev = &ConnectDev;
  t->DisConnectDev = &DisConnectDev;
  t->GetDevState = &GetDevState;
  t->SetLabel = &SetLabel;
  t->GetDevInfo = &GetDevInfo;
  t->LockDev = &LockDev;
  t->UnlockDev = &UnlockDev;
  t->Transmit = &Transmit;
  // Slots without an implementation get a stub and not null, so the middleware can call them and
  // receives SAR_NOTSUPPORTYETERR.
  NotYetFor(t->ChangeDevAuthKey);
  t->DevAuth = &DevAuth;
  t->ChangePIN = &ChangePIN;
  t->GetPINInfo = &GetPINInfo;
  t->VerifyPIN = &VerifyPIN;
  t->UnblockPIN = &UnblockPIN;
  t->ClearSecureState = &ClearSecureState;
  // The plain form is answered by the stub; applications are created through CreateApplicationEx,
  // set further down.
  NotYetFor(t->CreateApplication);
  t->EnumApplication = &EnumApplication;
  t->DeleteApplication = &DeleteApplication;
  t->OpenApplication = &OpenApplication;
  t->CloseApplication = &CloseApplication;
  t->CreateFile = &CreateFile;
  t->DeleteFile = &DeleteFile;
  t->EnumFiles = &EnumFiles;
  t->GetFileInfo = &GetFileInfo;
  t->ReadFile = &ReadFile;
  t->WriteFile = &WriteFile;
  NotYetFor(t->CreateContainer);
  NotYetFor(t->DeleteContainer);
  NotYetFor(t->OpenContainer);
  NotYetFor(t->CloseContainer);
  NotYetFor(t->EnumContainer);
  NotYetFor(t->GetContainerType);
  NotYetFor(t->ImportCertificate);
  NotYetFor(t->ExportCertificate);
  t->GenRandom = &GenRandom;
  NotYetFor(t->ExtRSAPubKeyOperation);
  NotYetFor(t->ExportPublicKey);
  NotYetFor(t->SetSymmKey);
  NotYetFor(t->EncryptInit);
  NotYetFor(t->Encrypt);
  NotYetFor(t->EncryptUpdate);
  NotYetFor(t->EncryptFinal);
  NotYetFor(t->DecryptUpdate);
  NotYetFor(t->DecryptFinal);
  NotYetFor(t->DigestInit);
  NotYetFor(t->Digest);
  NotYetFor(t->DigestUpdate);
  NotYetFor(t->DigestFinal);
  t->CloseHandle = &CloseHandle;
  t->ResetDev = &ResetDev;
  t->BlankDev = &BlankDev;
  t->FormatDev = &FormatDev;
  t->VerifyDevPin = &VerifyDevPin;
  t->ChangeDevPin = &ChangeDevPin;
  t->CreateApplicationEx = &CreateApplicationEx;
  t->OpenFile = &OpenFile;
  t->GetFileHandleInfo = &GetFileHandleInfo;
  NotYetFor(t->GetKeyHandle);
  NotYetFor(t->GetKeyHandleInfo);
  NotYetFor(t->GetContainerInfo);
  NotYetFor(t->ImportKeyPair);
  NotYetFor(t->DeleteContainerObject);
  NotYetFor(t->GenKeyPair);
  NotYetFor(t->PriKeyOperation);
  NotYetFor(t->ExtECCPubKeyOperation);
  NotYetFor(t->GetStreamState);
  NotYetFor(t->DecryptOneStep);
  NotYetFor(t->SetSymmKeyParam);
  NotYetFor(t->GetSymmKeyParam);
  t->LibControl = &LibControl;
  t->Version = DRV_CONTRACT_VERSION;
  return SAR_OK;
}

OBR_EXPORT OBR_U32 OBR_API SoftTokenGetControl(SoftTokenControlTable* t) {
  if (t == nullptr) return SAR_INVALIDPARAMERR;
  // Either export may be called first, as Init does its work once per process. OpenStore asks for
  // its result again in each control call.
  crypto::Init();
  FillControlTable(t);
  return SAR_OK;
}
