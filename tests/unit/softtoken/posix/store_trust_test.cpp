// A store that another local user could change is refused, and the files of a store are used only
// when they are this user's regular files: no symbolic link is followed and no FIFO is waited on.
// Cases with a second user need root (they chown to, or run a child as, uid 65534) and are
// skipped otherwise.
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "../harness.h"

namespace obr::sttest {
namespace {

constexpr uid_t kOtherUser = 65534;

bool Root() { return ::geteuid() == 0; }

// The stem of a token's files: "t-" and the first 16 bytes of the SHA-256 of its name in lower
// case, in hexadecimal.
std::string StemOf(std::string name) {
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  u8 digest[32];
  SHA256(reinterpret_cast<const u8*>(name.data()), name.size(), digest);
  std::string stem = "t-";
  char two[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    stem += two;
  }
  return stem;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs `plant` in a child process under uid and gid 65534; true when it succeeded there.
bool AsOtherUser(const std::function<bool()>& plant) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    bool ok = ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0 && plant();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class SoftTokenStoreTrust : public SoftTokenTest {
 protected:
  std::string Tmp(const char* name) const { return test::Utf8(tmp_->File(test::Utf16(name))); }
  std::string Problem(const char* store) {
    char text[2048] = {};
    u32 len = sizeof text;
    EXPECT_EQ(C().StoreProblem(store, text, &len), SAR_OK);
    return text;
  }
  u32 CreateIn(const std::string& store, const char* name = "KeyA") {
    SoftTokenCreateParams p = TestParams(name);
    return C().Create(store.c_str(), &p);
  }
  std::string File(const std::string& name) const { return store_ + "/" + name; }
  // A new empty store for the next case of a table; false (with a message) when the case needs
  // root and this is not root.
  bool FreshStore(const char* why, bool needsRoot) {
    if (needsRoot && !Root()) {
      std::printf("skipped (needs root to chown to uid 65534): %s\n", why);
      return false;
    }
    TearDown();
    SetUp();
    return true;
  }
};

// Refused stores: every control function but StoreDir answers SAR_FILEERR, so does listing the
// devices, and the reason names the directory and what is wrong with it.
TEST_F(SoftTokenStoreTrust, AStoreOtherUsersCouldChangeIsRefused) {
  struct Case {
    const char* why;
    bool needsRoot;
    std::function<int(const std::string& store, const std::string& parent)> spoil;
    const char* reason;
  } cases[] = {
      {"owned by another user", true,
       [](const std::string& s, const std::string&) { return ::chown(s.c_str(), kOtherUser, kOtherUser); },
       "is owned by another user (uid 65534)"},
      {"writable by its group", false,
       [](const std::string& s, const std::string&) { return ::chmod(s.c_str(), 0770); },
       "is writable by group or others (mode 0770)"},
      {"writable by others", false,
       [](const std::string& s, const std::string&) { return ::chmod(s.c_str(), 0702); },
       "is writable by group or others (mode 0702)"},
      {"in a directory others may rename it in", false,
       [](const std::string&, const std::string& p) { return ::chmod(p.c_str(), 0777); },
       "above it is writable by group or others without the sticky bit (mode 0777)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (!FreshStore(c.why, c.needsRoot)) continue;
    Create("KeyA");
    ASSERT_EQ(Problem(nullptr), "");
    ASSERT_EQ(c.spoil(store_, Tmp("")), 0) << std::strerror(errno);
    const std::string problem = Problem(nullptr);
    EXPECT_NE(problem.find(store_), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;

    u32 count = 0, size = 0, hDev = 0;
    EXPECT_EQ(C().List(nullptr, nullptr, &count), SAR_FILEERR);
    EXPECT_EQ(C().Unplug(nullptr, "KeyA"), SAR_FILEERR);
    EXPECT_EQ(C().Delete(nullptr, "KeyA"), SAR_FILEERR);
    EXPECT_EQ(CreateIn(store_, "KeyB"), SAR_FILEERR);
    EXPECT_EQ(T().EnumDev(1, nullptr, &size), SAR_FILEERR);
    EXPECT_EQ(T().ConnectDev("KeyA", &hDev), SAR_FILEERR);
    char dir[1024] = {};
    u32 len = sizeof dir;
    EXPECT_EQ(C().StoreDir(nullptr, dir, &len), SAR_OK) << "the name of the store is still told";
    ::chmod(Tmp("").c_str(), 0700);
  }
}

TEST_F(SoftTokenStoreTrust, AStoreInAStickySharedDirectoryIsUsed) {
  const std::string shared = Tmp("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string store = shared + "/store";
  EXPECT_EQ(Problem(store.c_str()), "") << "an absent store below a sticky directory";
  ASSERT_EQ(CreateIn(store), SAR_OK);
  EXPECT_EQ(Problem(store.c_str()), "");
  u32 count = 0;
  EXPECT_EQ(C().List(store.c_str(), nullptr, &count), SAR_OK);
  EXPECT_EQ(count, 1u);
}

TEST_F(SoftTokenStoreTrust, AnAbsentStoreBelowADirectoryOthersMayWriteIsNotCreated) {
  const std::string shared = Tmp("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  const std::string store = shared + "/deep/store";
  EXPECT_NE(Problem(store.c_str()).find("the directory " + shared + " above it"), std::string::npos);
  EXPECT_EQ(CreateIn(store), SAR_FILEERR);
  EXPECT_FALSE(Exists(shared + "/deep"));
}

// The attack: another user makes the store's directory in a shared place before the victim
// does, and plants a link at the name where a write would put its temporary file.
TEST_F(SoftTokenStoreTrust, AStoreAnotherUserMadeAndPlantedALinkInIsNotWrittenThrough) {
  if (!Root()) GTEST_SKIP() << "needs root to run a child as uid 65534";
  const std::string shared = Tmp("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(Tmp("").c_str(), 0755), 0);  // so that the child can reach `shared`
  const std::string store = shared + "/store";
  const std::string loot = shared + "/loot";
  const std::string stem = StemOf("KeyA");
  ASSERT_TRUE(AsOtherUser([&] {
    return ::mkdir(store.c_str(), 0777) == 0 && ::chmod(store.c_str(), 0777) == 0 &&
           ::symlink(loot.c_str(), (store + "/" + stem + ".token.tmp").c_str()) == 0;
  }));
  EXPECT_EQ(CreateIn(store), SAR_FILEERR);
  EXPECT_NE(Problem(store.c_str()).find("is owned by another user"), std::string::npos);
  EXPECT_FALSE(Exists(loot)) << "the token went into the other user's file";
  ::chmod(Tmp("").c_str(), 0700);
}

TEST_F(SoftTokenStoreTrust, ALinkAtTheOldTemporaryNameIsNotFollowed) {
  Create("KeyA");
  const std::string stem = StemOf("KeyA");
  ASSERT_EQ(TokenFileOf("KeyA"), stem + ".token");
  const std::string loot = Tmp("loot");
  for (const char* kind : {".token.tmp", ".plug.tmp"}) {
    ASSERT_EQ(::symlink(loot.c_str(), File(stem + kind).c_str()), 0);
  }
  u32 hDev = Connect("KeyA");
  EXPECT_EQ(T().SetLabel(hDev, "relabelled"), SAR_OK);
  EXPECT_EQ(C().Unplug(nullptr, "KeyA"), SAR_OK);
  EXPECT_FALSE(Exists(loot));
  EXPECT_FALSE(Exists(File(stem + ".token.tmp"))) << "a writer removes what it finds there";
}

// Files of the store that are links, FIFOs or another user's are refused: the token reads as
// damaged, the lock cannot be taken, and nothing waits for a FIFO's writer.
TEST_F(SoftTokenStoreTrust, StoreFilesThatAreNotThisUsersRegularFilesAreRefused) {
  using Replace = std::function<bool(const std::string& path, const std::string& elsewhere)>;
  const Replace linkToIt = [](const std::string& p, const std::string& e) {
    return ::rename(p.c_str(), e.c_str()) == 0 && ::symlink(e.c_str(), p.c_str()) == 0;
  };
  const Replace fifo = [](const std::string& p, const std::string&) {
    return ::unlink(p.c_str()) == 0 && ::mkfifo(p.c_str(), 0600) == 0;
  };
  const Replace otherUsers = [](const std::string& p, const std::string&) {
    return ::chown(p.c_str(), kOtherUser, kOtherUser) == 0;
  };
  struct Case {
    const char* why;
    const char* suffix;
    bool needsRoot;
    const Replace& replace;
  } cases[] = {
      {"token file a link to the file moved away", ".token", false, linkToIt},
      {"token file a FIFO", ".token", false, fifo},
      {"token file of another user", ".token", true, otherUsers},
      {"plug file a FIFO", ".plug", false, fifo},
      {"lock file a link", ".lock", false, linkToIt},
      {"lock file a FIFO", ".lock", false, fifo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (!FreshStore(c.why, c.needsRoot)) continue;
    Create("KeyA");
    Create("KeyB");  // stays good: the listing goes on past the bad one
    const std::string stem = StemOf("KeyA");
    ASSERT_TRUE(Exists(File(stem + ".lock"))) << "made by the creation's write lock";
    ASSERT_TRUE(c.replace(File(stem + c.suffix), Tmp("elsewhere"))) << std::strerror(errno);

    u32 size = 0, hDev = 0;
    std::vector<SoftTokenInfo> rows(4);
    u32 count = 4;
    ASSERT_EQ(C().List(nullptr, rows.data(), &count), SAR_OK);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(T().EnumDev(1, nullptr, &size), SAR_OK);
    std::vector<char> names(size);
    ASSERT_EQ(T().EnumDev(1, names.data(), &size), SAR_OK);
    std::vector<std::string> present = SplitList(names.data(), size);
    ASSERT_EQ(T().EnumDev(0, nullptr, &size), SAR_OK);
    EXPECT_NE(std::find(present.begin(), present.end(), "KeyB"), present.end());
    if (std::string(c.suffix) == ".token") {
      EXPECT_EQ(rows[1].m_u4State, SOFTTOKEN_STATE_DAMAGED);
      EXPECT_EQ(T().ConnectDev("KeyA", &hDev), SAR_FILEERR);
    } else if (std::string(c.suffix) == ".plug") {
      EXPECT_EQ(present, std::vector<std::string>{"KeyB"});
      EXPECT_EQ(T().ConnectDev("KeyA", &hDev), SAR_FILEERR);
    } else {
      EXPECT_EQ(C().Unplug(nullptr, "KeyA"), SAR_WRITEFILEERR);
      hDev = Connect("KeyA");
      EXPECT_EQ(T().LockDev(hDev, 0), SAR_FILEERR);
      EXPECT_EQ(T().SetLabel(hDev, "x"), SAR_FILEERR);
    }
    ::unlink(Tmp("elsewhere").c_str());
  }
}

}  // namespace
}  // namespace obr::sttest
