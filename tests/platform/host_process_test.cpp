// host_start_apart over real programs: a start that fails names the call
// that failed (chdir or execve) and its cause; one that starts runs in its
// directory with exactly its environment and is reaped with its exit code.
#include "platform/host_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("sgt-process-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(HostProcess, AProgramStartedApartTellsWhyItDidNotStart) {
  struct Case {
    const char* what;
    std::string program, directory, call;
    int number;
  };
  const Case cases[] = {
      {"no such program", (root / "none").string(), root.string(), "execve", ENOENT},
      {"no such working directory", "/bin/sh", (root / "none").string(), "chdir", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostChildSpec spec;
    spec.program = c.program;
    spec.arguments = {c.program, "-c", "exit 0"};
    spec.working_directory = c.directory;
    int pid = 0;
    const HostError error = host_start_apart(spec, -1, &pid);
    EXPECT_EQ(pid, -1);
    EXPECT_EQ(std::string(error.call ? error.call : ""), c.call);
    EXPECT_EQ(error.number, c.number);
  }
  // One that starts runs in its directory with exactly its environment, and
  // its end is reaped with its exit code.
  HostChildSpec spec;
  spec.program = "/bin/sh";
  spec.arguments = {"/bin/sh", "-c", "echo \"$WHAT\" > here; exit 7"};
  spec.environment = {"WHAT=apart"};
  spec.working_directory = root.string();
  int pid = -1;
  ASSERT_FALSE(host_start_apart(spec, -1, &pid).failed());
  ASSERT_GT(pid, 0);
  int reaped = 0, code = 0;
  bool signalled = true;
  // Bounded: a child that never ends fails the test in five seconds.
  for (int i = 0; i < 500 && reaped != pid; ++i)
    if (!host_reap_any_child(&reaped, &code, &signalled)) ::usleep(10000);
  EXPECT_EQ(reaped, pid);
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(signalled);
  EXPECT_EQ(contents(root / "here"), "apart\n");
}

}  // namespace
