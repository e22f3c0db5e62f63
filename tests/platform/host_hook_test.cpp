// A board hook's host pieces: process identities that tell a live run from a
// dead one (a zombie, a reused pid), and a read that never waits on a FIFO.
#include "platform/host_hook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

TEST(HostProcessIdentity, LiveDeadAndZombie) {
  std::string mine, again;
  ASSERT_TRUE(host_process_identity(getpid(), &mine));
  ASSERT_TRUE(host_process_identity(getpid(), &again));
  EXPECT_EQ(mine, again);
  EXPECT_NE(mine.find(':'), std::string::npos);
  EXPECT_FALSE(host_process_identity(0, &again));
  EXPECT_FALSE(host_process_identity(-1, &again));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  // Not yet reaped: a zombie has ended all the same.
  for (int i = 0; i < 1000; ++i) {
    std::string state;
    if (!host_process_identity(child, &state)) break;
    usleep(1000);
  }
  std::string zombie;
  EXPECT_FALSE(host_process_identity(child, &zombie));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(host_process_identity(child, &zombie));
}

TEST(HostReadRegularFile, RefusesWhatIsNotAFileWithoutWaiting) {
  char pattern[] = "/tmp/sgt-hook-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  EXPECT_EQ(host_read_regular_file(fifo, 100, &text), HostReadResult::NotRegular);
  EXPECT_EQ(host_read_regular_file("/dev/zero", 100, &text), HostReadResult::CharacterDevice);
  EXPECT_EQ(host_read_regular_file(dir, 100, &text), HostReadResult::NotRegular);
  EXPECT_EQ(host_read_regular_file(dir + "/none", 100, &text), HostReadResult::CannotOpen);
  const std::string file = dir + "/file";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("0123456789", f);
  fclose(f);
  EXPECT_EQ(host_read_regular_file(file, 4, &text), HostReadResult::Ok);
  EXPECT_EQ(text, "0123");
  EXPECT_EQ(host_read_regular_file(file, 100, &text), HostReadResult::Ok);
  EXPECT_EQ(text, "0123456789");
  unlink(file.c_str());
  unlink(fifo.c_str());
  rmdir(dir.c_str());
}
