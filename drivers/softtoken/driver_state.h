// What the driver keeps in memory for this process: the handles it gave out and the security
// state of each plugged-in token. Everything a token holds lives in the store and is read afresh
// by every call, so other processes' changes are seen at once; only who is logged in, and the
// pending challenge of device authentication, belong to the process.
//
// Handles are 32-bit: the kind in bits 24..27 (DRV_HKIND_*) and a serial number in bits 0..23
// that is unique within the process across all kinds. Calls copy the object out of the table
// under the table mutex and work on the copy, so a handle closed by another thread at the same
// moment is never used after it was freed.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "obrion/obr_driver.h"
#include "os.h"
#include "token_store.h"

namespace obr::softtoken {

// Who is logged in to one application, for this process. Shared by every open handle of the
// application; ends with slot 18, with the close of its last handle, and with removal.
struct AppLogin {
  bool user = false;
  bool admin = false;
  u32 openHandles = 0;
  Bytes appKey;  // the application's key (key_store.h), unwrapped by a login
};

// This process's security state on one token from its connection until it is removed (a plug
// or unplug by anyone starts a new one) or its last device handle is disconnected.
struct Session {
  bool deviceRight = false;  // granted by device authentication or the device PIN
  std::map<u64, AppLogin> logins;
};

struct DeviceObj {
  u32 handle = 0;
  std::string storeDir;
  std::string stem;
  std::string name;
  TokenId id{};
  u64 generation = 0;  // of the plug state when connected
  std::shared_ptr<Session> session;
  // The challenge of slot 13 (guarded by the table mutex): set by slot 38, used by one try.
  bool hasChallenge = false;
  u8 challenge[8] = {};

  // The device lock of slot 9, recursive for this handle.
  std::mutex lockMu;
  u32 lockCount = 0;
  std::unique_ptr<os::FileLock> lockFile;
  bool closed = false;  // disconnected; guarded by lockMu
};

struct AppObj {
  u32 handle = 0;
  std::shared_ptr<DeviceObj> dev;
  u64 appId = 0;
  std::string name;
};

struct FileObj {
  u32 handle = 0;
  std::shared_ptr<AppObj> app;
  std::string name;
};

struct ContainerObj {
  u32 handle = 0;
  std::shared_ptr<AppObj> app;
  std::string name;
};

// An asymmetric key: which pair of which container, and which half.
struct KeyObj {
  u32 handle = 0;
  std::shared_ptr<ContainerObj> container;
  bool sign = false;
  bool priv = false;
};

// A session key of slot 63, only ever in this process's memory. Its calls take `mu`.
struct SymKeyObj {
  u32 handle = 0;
  std::shared_ptr<DeviceObj> dev;
  u32 algId = 0;
  std::mutex mu;
  void* cipher = nullptr;  // the keyed SM4 block cipher (libgcrypt, ECB)
  u8 iv[16] = {};
  u32 ivLen = 0;
  u32 chaining = 0;  // 0 ECB, 1 CBC
  u32 padding = 0;   // DRV_PADDING_*
  struct Stream {
    bool open = false;
    u8 chain[16] = {};
    Bytes held;
  } enc, dec;
  ~SymKeyObj();
};

struct DigestObj {
  u32 handle = 0;
  std::shared_ptr<DeviceObj> dev;
  u32 algId = 0;
  std::mutex mu;
  void* md = nullptr;  // libgcrypt's digest context
  u8 z[32] = {};       // the SM2 Z value fed first, when hasZ
  bool hasZ = false;
  bool streaming = false;
  ~DigestObj();
};

class State {
 public:
  std::mutex mu;  // guards everything below and the sessions' contents

  u32 NewHandle(u32 kind);  // under mu
  std::unordered_map<u32, std::shared_ptr<DeviceObj>> devices;
  std::unordered_map<u32, std::shared_ptr<AppObj>> apps;
  std::unordered_map<u32, std::shared_ptr<FileObj>> files;
  std::unordered_map<u32, std::shared_ptr<ContainerObj>> containers;
  std::unordered_map<u32, std::shared_ptr<KeyObj>> keys;
  std::unordered_map<u32, std::shared_ptr<SymKeyObj>> symKeys;
  std::unordered_map<u32, std::shared_ptr<DigestObj>> digests;
  // Sessions by store, stem, token id and plug generation; owned by their device objects.
  std::map<std::string, std::weak_ptr<Session>> sessions;

  // Whether `h` is an open device, application or container handle (one that can own session
  // keys and digests). Under mu.
  bool IsOwner(u32 h) const;
  // Removes the application handle and its file handles; ends the application's login when it
  // was the last handle of it. Under mu.
  void DropApp(u32 hApp);
  // Removes the container handle and the key handles taken from it. Under mu.
  void DropContainer(u32 hContainer);
  // Removes the device handle and every handle under it; the device lock is released. Under mu.
  void DropDevice(u32 hDev);

 private:
  u32 serial_ = 0;
};

State& St();

// Looks a handle up; SAR_INVALIDHANDLEERR when it is not one of this kind.
u32 FindDevice(u32 h, std::shared_ptr<DeviceObj>& out);
u32 FindApp(u32 h, std::shared_ptr<AppObj>& out);
u32 FindFile(u32 h, std::shared_ptr<FileObj>& out);
u32 FindContainer(u32 h, std::shared_ptr<ContainerObj>& out);
u32 FindKey(u32 h, std::shared_ptr<KeyObj>& out);
u32 FindSymKey(u32 h, std::shared_ptr<SymKeyObj>& out);
u32 FindDigest(u32 h, std::shared_ptr<DigestObj>& out);
// The device a device, application or container handle belongs to.
u32 FindOwnerDevice(u32 h, std::shared_ptr<DeviceObj>& out);

// SAR_OK while the device is still the one connected and plugged in; SAR_DEVICE_REMOVED once it
// was unplugged (even if it was plugged in again since), deleted or replaced.
u32 CheckPresent(const DeviceObj& dev);
// Reads the device's token; SAR_DEVICE_REMOVED or SAR_FILEERR (damaged) on failure.
u32 LoadToken(const DeviceObj& dev, Token& token);

// One change of a token: takes the token's write lock, reads the token, lets the caller change
// it and writes it durably before the caller answers. Commit may be called more than once
// (a verification writes the spent try before it compares).
class Txn {
 public:
  explicit Txn(const DeviceObj& dev) : dev_(dev), store_(dev.storeDir) {}
  u32 Begin();
  Token& token() { return token_; }
  u32 Commit();

 private:
  const DeviceObj& dev_;
  Store store_;
  std::unique_ptr<WriteLock> lock_;
  Token token_;
};

// Security checks (take mu themselves).
bool HasDeviceRight(const DeviceObj& dev);
AppLogin LoginOf(const AppObj& app);
bool RightHeld(u32 right, const AppLogin& login);

// Salted verifiers of PINs and device PIN values.
void MakeVerifier(const void* secret, std::size_t length, u32 iterations, u8 maxRetries,
                  bool isDefault, Verifier& out);
bool CheckVerifier(const Verifier& v, const void* secret, std::size_t length);

// The answer of a verification against a retry-counted verifier, with the counter handled as on
// a smart card: the try is spent and written before the comparison, and given back (with the
// counter reset) only after a match. `retries` receives the tries left.
u32 VerifyCounted(Txn& txn, Verifier& v, const void* secret, std::size_t length, u32* retries);

// The null-buffer and short-buffer rules for an answer of `need` bytes: SAR_OK with `go` true
// when the caller's buffer takes it.
u32 OutputRoom(const void* out, u32* outLen, std::size_t need, bool& go);
// An answer of `length` bytes under those rules, copied when the caller's buffer takes it.
u32 GiveOutput(const void* data, std::size_t length, void* out, u32* outLen);

// Writes a multi-string list into a caller's buffer under the null-buffer and short-buffer rules
// of the driver contract.
u32 PutList(const std::vector<std::string>& names, char* buffer, u32* size);

// Bounded length of a NUL-terminated argument; max + 1 when it is longer than max.
std::size_t BoundedLen(const char* text, std::size_t max);
// A name argument of 1 to `max` bytes: SAR_INVALIDPARAMERR for null, SAR_NAMELENERR for a length
// outside that.
u32 NameArg(const char* text, std::size_t max, std::string& out);

// The application a handle names, in `token` (read or begun by the caller);
// SAR_APPLICATION_NOT_EXISTS once it was deleted (a namesake created since is another
// application).
u32 AppIn(Token& token, const AppObj& app, AppRecord*& rec);
// For the slots that only read: the token as it is on disk now, and the application's record in
// it (the application may have been deleted by another process since it was opened).
u32 LoadApp(const AppObj& app, Token& token, AppRecord*& rec);
// For the slots that change it: begins `txn` and finds the application's record in its token.
u32 BeginApp(Txn& txn, const AppObj& app, AppRecord*& rec);

}  // namespace obr::softtoken
