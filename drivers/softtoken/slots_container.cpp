// Container, certificate and key-handle slots. A container holds at most a signature pair and
// an exchange pair of one family (RSA or SM2) with a certificate each. Changing a container
// needs the user of its application logged in; reading it does not.
#include <cstring>

#include "key_access.h"
#include "slots.h"

namespace obr::softtoken {
namespace {

u32 NewContainerHandle(const std::shared_ptr<AppObj>& app, const std::string& name, u32* out) {
  auto c = std::make_shared<ContainerObj>();
  c->app = app;
  c->name = name;
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (st.apps.find(app->handle) == st.apps.end()) return SAR_INVALIDHANDLEERR;  // closed meanwhile
  c->handle = st.NewHandle(DRV_HKIND_CONTAINER);
  st.containers[c->handle] = c;
  *out = c->handle;
  return SAR_OK;
}

u32 NeedUser(const AppObj& app) {
  return LoginOf(app).user ? SAR_OK : SAR_USER_NOT_LOGGED_IN;
}

bool ValidFlag(OBR_U32 flag) { return flag == 0 || flag == 1; }

}  // namespace

u32 ContainerIn(Token& token, const ContainerObj& c, AppRecord*& app, ContainerRecord*& rec) {
  app = token.FindAppById(c.app->appId);
  if (app == nullptr) return SAR_APPLICATION_NOT_EXISTS;
  rec = app->FindContainer(c.name);
  return rec != nullptr ? SAR_OK : SAR_INVALIDHANDLEERR;
}

u32 LoadContainer(const ContainerObj& c, Token& token, ContainerRecord*& rec) {
  if (u32 rc = LoadToken(*c.app->dev, token)) return rc;
  AppRecord* app = nullptr;
  return ContainerIn(token, c, app, rec);
}

std::string PairLabel(const ContainerRecord& rec, bool sign) {
  return "obrion key/" + rec.name + (sign ? "/sign" : "/exchange");
}

u32 UserAppKey(const ContainerObj& c, Bytes& appKey) {
  AppLogin login = LoginOf(*c.app);
  if (!login.user || login.appKey.empty()) return SAR_USER_NOT_LOGGED_IN;
  appKey = login.appKey;
  return SAR_OK;
}

OBR_U32 OBR_API CreateContainer(OBR_U32 hApp, const char* szName, OBR_U32* phContainer) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szName, kContainerNameMax, name)) return rc;
  if (phContainer == nullptr) return SAR_INVALIDPARAMERR;
  Txn txn(*app->dev);
  AppRecord* rec = nullptr;
  if (u32 rc = BeginApp(txn, *app, rec)) return rc;
  if (u32 rc = NeedUser(*app)) return rc;
  if (rec->FindContainer(name) != nullptr) return SAR_FILE_ALREADY_EXIST;
  if (rec->containers.size() >= kMaxContainersPerApp) return SAR_REACH_MAX_CONTAINER_COUNT;
  ContainerRecord c;
  c.name = name;
  rec->containers.push_back(std::move(c));
  if (u32 rc = txn.Commit()) return rc;
  return NewContainerHandle(app, name, phContainer);
}

OBR_U32 OBR_API DeleteContainer(OBR_U32 hApp, const char* szName, OBR_U32 u4Reserved) {
  (void)u4Reserved;
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szName, kContainerNameMax, name)) return rc;
  Txn txn(*app->dev);
  AppRecord* rec = nullptr;
  if (u32 rc = BeginApp(txn, *app, rec)) return rc;
  ContainerRecord* c = rec->FindContainer(name);
  if (c == nullptr) return SAR_INVALIDPARAMERR;
  if (u32 rc = NeedUser(*app)) return rc;
  rec->containers.erase(rec->containers.begin() + (c - rec->containers.data()));
  if (u32 rc = txn.Commit()) return rc;
  // This process's handles of the container go with it.
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  std::vector<u32> gone;
  for (const auto& h : st.containers) {
    if (h.second->app->appId == app->appId && h.second->app->dev->id == app->dev->id &&
        h.second->name == name) {
      gone.push_back(h.first);
    }
  }
  for (u32 h : gone) st.DropContainer(h);
  return SAR_OK;
}

OBR_U32 OBR_API OpenContainer(OBR_U32 hApp, const char* szName, OBR_U32* phContainer) {
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  std::string name;
  if (u32 rc = NameArg(szName, kContainerNameMax, name)) return rc;
  if (phContainer == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  AppRecord* rec = nullptr;
  if (u32 rc = LoadApp(*app, token, rec)) return rc;
  if (rec->FindContainer(name) == nullptr) return SAR_INVALIDPARAMERR;
  return NewContainerHandle(app, name, phContainer);
}

OBR_U32 OBR_API CloseContainer(OBR_U32 hContainer) {
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (st.containers.find(hContainer) == st.containers.end()) return SAR_INVALIDHANDLEERR;
  st.DropContainer(hContainer);
  return SAR_OK;
}

OBR_U32 OBR_API EnumContainer(OBR_U32 hApp, char* szNameList, OBR_U32* pu4Size,
                              OBR_U32 u4Reserved) {
  (void)u4Reserved;
  std::shared_ptr<AppObj> app;
  if (u32 rc = FindApp(hApp, app)) return rc;
  if (pu4Size == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  AppRecord* rec = nullptr;
  if (u32 rc = LoadApp(*app, token, rec)) return rc;
  std::vector<std::string> names;
  for (const auto& c : rec->containers) names.push_back(c.name);
  return PutList(names, szNameList, pu4Size);
}

OBR_U32 OBR_API GetContainerType(OBR_U32 hContainer, OBR_U32* pu4Type) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (pu4Type == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  ContainerRecord* rec = nullptr;
  if (u32 rc = LoadContainer(*c, token, rec)) return rc;
  *pu4Type = rec->type;
  return SAR_OK;
}

OBR_U32 OBR_API GetContainerInfo(OBR_U32 hContainer, DrvContainerInfo* pInfo) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (pInfo == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  ContainerRecord* rec = nullptr;
  if (u32 rc = LoadContainer(*c, token, rec)) return rc;
  DrvContainerInfo info;
  std::memset(&info, 0, sizeof info);
  info.m_u4Type = rec->type;
  info.m_u4SignKeyBits = rec->sign.present ? rec->sign.bits : 0;
  info.m_u4ExchKeyBits = rec->exch.present ? rec->exch.bits : 0;
  info.m_u4SignCertStored = rec->sign.cert.empty() ? 0 : 1;
  info.m_u4ExchCertStored = rec->exch.cert.empty() ? 0 : 1;
  std::memcpy(info.m_szName, rec->name.data(), rec->name.size());
  std::memcpy(pInfo, &info, sizeof info);
  return SAR_OK;
}

OBR_U32 OBR_API ImportCertificate(OBR_U32 hContainer, OBR_U32 bSign, const OBR_BYTE* pu1Cert,
                                  OBR_U32 u4CertLen) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (!ValidFlag(bSign) || pu1Cert == nullptr) return SAR_INVALIDPARAMERR;
  if (u4CertLen == 0 || u4CertLen > kCertMax) return SAR_INDATALENERR;
  Txn txn(*c->app->dev);
  if (u32 rc = txn.Begin()) return rc;
  AppRecord* app = nullptr;
  ContainerRecord* rec = nullptr;
  if (u32 rc = ContainerIn(txn.token(), *c, app, rec)) return rc;
  if (u32 rc = NeedUser(*c->app)) return rc;
  KeyPair& pair = rec->Pair(bSign == 1);
  std::size_t old = pair.cert.size();
  if (u4CertLen > old && u4CertLen - old > txn.token().FreeSpace()) return SAR_NO_ROOM;
  pair.cert.assign(pu1Cert, pu1Cert + u4CertLen);
  return txn.Commit();
}

OBR_U32 OBR_API ExportCertificate(OBR_U32 hContainer, OBR_U32 bSign, OBR_BYTE* pu1Cert,
                                  OBR_U32* pu4CertLen) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (!ValidFlag(bSign) || pu4CertLen == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  ContainerRecord* rec = nullptr;
  if (u32 rc = LoadContainer(*c, token, rec)) return rc;
  const Bytes& cert = rec->Pair(bSign == 1).cert;
  if (cert.empty()) return SAR_CERTNOTFOUNTERR;
  return GiveOutput(cert.data(), cert.size(), pu1Cert, pu4CertLen);
}

OBR_U32 OBR_API DeleteContainerObject(OBR_U32 hContainer, OBR_U32 bSign, OBR_U32 u4Object) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (!ValidFlag(bSign) || (u4Object != DRV_OBJECT_CERT && u4Object != DRV_OBJECT_KEYPAIR)) {
    return SAR_INVALIDPARAMERR;
  }
  Txn txn(*c->app->dev);
  if (u32 rc = txn.Begin()) return rc;
  AppRecord* app = nullptr;
  ContainerRecord* rec = nullptr;
  if (u32 rc = ContainerIn(txn.token(), *c, app, rec)) return rc;
  KeyPair& pair = rec->Pair(bSign == 1);
  if (u4Object == DRV_OBJECT_CERT) {
    if (pair.cert.empty()) return SAR_CERTNOTFOUNTERR;
    if (u32 rc = NeedUser(*c->app)) return rc;
    pair.cert.clear();
  } else {
    if (!pair.present) return SAR_KEYNOTFOUNTERR;
    if (u32 rc = NeedUser(*c->app)) return rc;
    Bytes cert = pair.cert;  // the certificate is an object of its own
    pair = KeyPair();
    pair.cert = cert;
    if (!rec->sign.present && !rec->exch.present) rec->type = DRV_CONTAINER_EMPTY;
  }
  return txn.Commit();
}

OBR_U32 OBR_API GetKeyHandle(OBR_U32 hContainer, OBR_U32 bSign, OBR_U32 bPrivate, OBR_U32* phKey) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (!ValidFlag(bSign) || !ValidFlag(bPrivate) || phKey == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  ContainerRecord* rec = nullptr;
  if (u32 rc = LoadContainer(*c, token, rec)) return rc;
  if (!rec->Pair(bSign == 1).present) return SAR_KEYNOTFOUNTERR;
  auto key = std::make_shared<KeyObj>();
  key->container = c;
  key->sign = bSign == 1;
  key->priv = bPrivate == 1;
  State& st = St();
  std::lock_guard<std::mutex> g(st.mu);
  if (st.containers.find(hContainer) == st.containers.end()) return SAR_INVALIDHANDLEERR;
  key->handle = st.NewHandle(DRV_HKIND_KEY);
  st.keys[key->handle] = key;
  *phKey = key->handle;
  return SAR_OK;
}

OBR_U32 OBR_API GetKeyHandleInfo(OBR_U32 hKey, OBR_U32* phContainer, OBR_U32* pbSign,
                                 OBR_U32* pbPrivate) {
  std::shared_ptr<KeyObj> key;
  // Only asymmetric keys are in this table: every other handle answers exactly this code.
  if (FindKey(hKey, key) != SAR_OK) return SAR_INVALIDHANDLEERR;
  if (phContainer == nullptr || pbSign == nullptr || pbPrivate == nullptr) {
    return SAR_INVALIDPARAMERR;
  }
  *phContainer = key->container->handle;
  *pbSign = key->sign ? 1 : 0;
  *pbPrivate = key->priv ? 1 : 0;
  return SAR_OK;
}

OBR_U32 OBR_API ExportPublicKey(OBR_U32 hContainer, OBR_U32 bSign, OBR_BYTE* pu1Blob,
                                OBR_U32* pu4BlobLen) {
  std::shared_ptr<ContainerObj> c;
  if (u32 rc = FindContainer(hContainer, c)) return rc;
  if (!ValidFlag(bSign) || pu4BlobLen == nullptr) return SAR_INVALIDPARAMERR;
  Token token;
  ContainerRecord* rec = nullptr;
  if (u32 rc = LoadContainer(*c, token, rec)) return rc;
  const KeyPair& pair = rec->Pair(bSign == 1);
  if (!pair.present) return SAR_KEYNOTFOUNTERR;
  bool go = false;
  if (rec->type == DRV_CONTAINER_RSA) {
    if (u32 rc = OutputRoom(pu1Blob, pu4BlobLen, sizeof(DrvRsaPubKeyBlob), go); rc != SAR_OK || !go) {
      return rc;
    }
    DrvRsaPubKeyBlob blob;
    std::memset(&blob, 0, sizeof blob);
    blob.m_u4AlgID = DRV_ALG_RSA;
    blob.m_u4BitLen = pair.bits;
    std::size_t k = pair.bits / 8;
    std::memcpy(blob.m_u1Modulus + sizeof blob.m_u1Modulus - k, pair.pub.data(), k);
    std::memcpy(blob.m_u1PublicExponent, pair.pub.data() + k, 4);
    std::memcpy(pu1Blob, &blob, sizeof blob);
    *pu4BlobLen = sizeof blob;
    return SAR_OK;
  }
  if (u32 rc = OutputRoom(pu1Blob, pu4BlobLen, sizeof(DrvEccPubKeyBlob), go); rc != SAR_OK || !go) {
    return rc;
  }
  DrvEccPubKeyBlob blob;
  std::memset(&blob, 0, sizeof blob);
  blob.m_u4BitLen = 256;
  std::memcpy(blob.m_u1XCoordinate + 32, pair.pub.data(), 32);
  std::memcpy(blob.m_u1YCoordinate + 32, pair.pub.data() + 32, 32);
  std::memcpy(pu1Blob, &blob, sizeof blob);
  *pu4BlobLen = sizeof blob;
  return SAR_OK;
}

}  // namespace obr::softtoken
