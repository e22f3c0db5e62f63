// host_lock_directory over real directories: one holder at a time, however
// the directory's path is spelt; a second waits its bound and is told Busy,
// and takes the lock the moment the first lets go; a link or a missing
// directory is never locked.
#include "platform/host_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class HostLock : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("sgt-lock-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "WORK");
  }
  void TearDown() override { fs::remove_all(root); }
  HostLockResult lock(const fs::path& path, int64_t wait_ms, int* fd) {
    uint64_t device = 0, inode = 0;
    int64_t waited = 0;
    const HostLockResult r = host_lock_directory(path.string(), wait_ms, fd, &device, &inode, &waited);
    last_waited = waited;
    return r;
  }
  fs::path root;
  int64_t last_waited = 0;
};

TEST_F(HostLock, OneHolderAtATimeWhateverTheSpelling) {
  int first = -1, second = -1;
  ASSERT_EQ(lock(root / "WORK", 0, &first), HostLockResult::Locked);
  // Another spelling of the same directory is the same lock.
  EXPECT_EQ(lock(root / "WORK" / "." / ".." / "WORK", 60, &second), HostLockResult::Busy);
  EXPECT_GE(last_waited, 60);
  host_unlock_directory(first);
  ASSERT_EQ(lock(root / "WORK", 0, &second), HostLockResult::Locked);
  EXPECT_LT(last_waited, 60);
  host_unlock_directory(second);
}

TEST_F(HostLock, NoLockThroughALinkOrOnNothing) {
  fs::create_directory_symlink(root / "WORK", root / "LINK");
  std::ofstream(root / "FILE") << "a file";
  int fd = -1;
  EXPECT_EQ(lock(root / "LINK", 0, &fd), HostLockResult::Failed);
  EXPECT_EQ(lock(root / "MISSING", 0, &fd), HostLockResult::Failed);
  EXPECT_EQ(lock(root / "FILE", 0, &fd), HostLockResult::Failed);
}

}  // namespace
