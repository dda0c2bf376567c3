// obr cfg and the file system on POSIX: the file keeps its mode, and links planted where the
// tool writes are not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../obr_runner.h"

namespace obr::test {
namespace {

using ObrCfgFiles = ObrTest;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(ObrCfgFiles, ASetKeepsTheModeOfTheFile) {
  const std::string cfg = InHome("TovikCFG.bin");
  ASSERT_TRUE(CopyFileTo(Utf16(StagedFile("TovikCFG.bin")), Utf16(cfg)));
  for (mode_t mode : {0600, 0640, 0644}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(cfg.c_str(), mode), 0);
    const ProcessResult r = Run({"cfg", "set", cfg, "setting-12", "7"});
    ASSERT_EQ(r.status, 0) << Printed(r);
    EXPECT_EQ(ModeOf(cfg), mode);
  }
}

TEST_F(ObrCfgFiles, PlantedLinksAreNotFollowed) {
  const std::string cfg = InHome("TovikCFG.bin");
  const std::string victim = InHome("victim");
  ASSERT_TRUE(CopyFileTo(Utf16(StagedFile("TovikCFG.bin")), Utf16(cfg)));
  const std::vector<u8> untouched = {'k', 'e', 'e', 'p'};
  ASSERT_TRUE(WriteFileBytes(Utf16(victim), untouched));

  // The names an earlier tool used for its temporary file: the file name and a process ID, here
  // the IDs the next processes are likely to get.
  std::vector<std::string> planted;
  const pid_t self = getpid();
  for (pid_t pid = self; pid < self + 400; ++pid) {
    planted.push_back(cfg + ".tmp-" + std::to_string(pid));
    ASSERT_EQ(symlink(victim.c_str(), planted.back().c_str()), 0);
  }
  const ProcessResult set = Run({"cfg", "set", cfg, "setting-13", "9"});
  EXPECT_EQ(set.status, 0) << Printed(set);
  std::vector<u8> now;
  ASSERT_TRUE(ReadFileBytes(Utf16(victim), now));
  EXPECT_EQ(now, untouched) << "the write went through a planted link";
  for (const std::string& p : planted) unlink(p.c_str());

  // The lock file's name is fixed: a link there is refused.
  ASSERT_EQ(symlink(victim.c_str(), (cfg + ".lock").c_str()), 0);
  std::vector<u8> before;
  ASSERT_TRUE(ReadFileBytes(Utf16(cfg), before));
  const ProcessResult locked = Run({"cfg", "set", cfg, "setting-13", "10"});
  EXPECT_EQ(locked.status, 1) << Printed(locked);
  EXPECT_NE(locked.err.find(".lock"), std::string::npos) << Printed(locked);
  ASSERT_TRUE(ReadFileBytes(Utf16(victim), now));
  EXPECT_EQ(now, untouched);
  ASSERT_TRUE(ReadFileBytes(Utf16(cfg), now));
  EXPECT_EQ(now, before) << "a refused set leaves the file as it was";
}

}  // namespace
}  // namespace obr::test
