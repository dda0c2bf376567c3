// The driver's two exports: the driver table for the middleware and the control table for
// `obr token` and the tests.
#include "crypto.h"
#include "obrion/obr_driver.h"
#include "slots.h"
#include "softtoken/softtoken_control.h"

namespace obr::softtoken {

void FillControlTable(SoftTokenControlTable* t);

namespace {

// Answers SAR_NOTSUPPORTYETERR with exactly the arguments of its slot, so that under __stdcall
// the stack stays balanced for whichever slot the caller uses.
template <class Fn>
struct NotYet;
template <class... A>
struct NotYet<OBR_U32(OBR_API*)(A...)> {
  static OBR_U32 OBR_API Answer(A...) { return SAR_NOTSUPPORTYETERR; }
};
template <class Fn>
void NotYetFor(Fn& slot) {
  slot = &NotYet<Fn>::Answer;
}

}  // namespace
}  // namespace obr::softtoken

using namespace obr::softtoken;

OBR_EXPORT OBR_U32 OBR_API GetFunctionlistAddr(DriverTable* t) {
  if (t == nullptr) return SAR_INVALIDPARAMERR;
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
  NotYetFor(t->ChangeDevAuthKey);
  t->DevAuth = &DevAuth;
  t->ChangePIN = &ChangePIN;
  t->GetPINInfo = &GetPINInfo;
  t->VerifyPIN = &VerifyPIN;
  t->UnblockPIN = &UnblockPIN;
  t->ClearSecureState = &ClearSecureState;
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
  t->CreateContainer = &CreateContainer;
  t->DeleteContainer = &DeleteContainer;
  t->OpenContainer = &OpenContainer;
  t->CloseContainer = &CloseContainer;
  t->EnumContainer = &EnumContainer;
  t->GetContainerType = &GetContainerType;
  t->ImportCertificate = &ImportCertificate;
  t->ExportCertificate = &ExportCertificate;
  t->GenRandom = &GenRandom;
  t->ExtRSAPubKeyOperation = &ExtRSAPubKeyOperation;
  t->ExportPublicKey = &ExportPublicKey;
  t->SetSymmKey = &SetSymmKey;
  t->EncryptInit = &EncryptInit;
  t->Encrypt = &Encrypt;
  t->EncryptUpdate = &EncryptUpdate;
  t->EncryptFinal = &EncryptFinal;
  t->DecryptUpdate = &DecryptUpdate;
  t->DecryptFinal = &DecryptFinal;
  t->DigestInit = &DigestInit;
  t->Digest = &Digest;
  t->DigestUpdate = &DigestUpdate;
  t->DigestFinal = &DigestFinal;
  t->CloseHandle = &CloseHandle;
  t->ResetDev = &ResetDev;
  t->BlankDev = &BlankDev;
  t->FormatDev = &FormatDev;
  t->VerifyDevPin = &VerifyDevPin;
  t->ChangeDevPin = &ChangeDevPin;
  t->CreateApplicationEx = &CreateApplicationEx;
  t->OpenFile = &OpenFile;
  t->GetFileHandleInfo = &GetFileHandleInfo;
  t->GetKeyHandle = &GetKeyHandle;
  t->GetKeyHandleInfo = &GetKeyHandleInfo;
  t->GetContainerInfo = &GetContainerInfo;
  t->ImportKeyPair = &ImportKeyPair;
  t->DeleteContainerObject = &DeleteContainerObject;
  t->GenKeyPair = &GenKeyPair;
  t->PriKeyOperation = &PriKeyOperation;
  t->ExtECCPubKeyOperation = &ExtECCPubKeyOperation;
  t->GetStreamState = &GetStreamState;
  t->DecryptOneStep = &DecryptOneStep;
  t->SetSymmKeyParam = &SetSymmKeyParam;
  t->GetSymmKeyParam = &GetSymmKeyParam;
  t->LibControl = &LibControl;
  t->Version = DRV_CONTRACT_VERSION;
  return SAR_OK;
}

OBR_EXPORT OBR_U32 OBR_API SoftTokenGetControl(SoftTokenControlTable* t) {
  if (t == nullptr) return SAR_INVALIDPARAMERR;
  crypto::Init();
  FillControlTable(t);
  return SAR_OK;
}
