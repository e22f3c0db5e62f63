// The whole-file writer in both its forms and the rename that never replaces,
// over real files: what a hostile program can plant under the temporary's or
// the file's name (a hard link to another file, a FIFO nobody reads) is never
// written through and never blocks, and a failure names the call and its
// cause.
#include "platform/host_outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class HostOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("sgt-outputs-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // The bridge's form: a named temporary beside the file, nothing at the
  // file's name written through.
  HostError write_named(const std::string& name, const std::string& text) {
    HostWholeFile how;
    how.temporary = (root / "ID.AN$").string();
    how.mode = 0664;
    how.through_special = false;
    return host_write_whole_file((root / name).string(), text, how);
  }
  fs::path root;
};

TEST_F(HostOutputs, WhatIsPlantedUnderTheTemporaryIsNeverWrittenThrough) {
  put(root / "OTHER", "someone else's file");
  struct Planted {
    const char* what;
    bool (*plant)(const fs::path& temporary, const fs::path& other);
  };
  const Planted cases[] = {
      {"a hard link to another file",
       [](const fs::path& t, const fs::path& o) { return ::link(o.c_str(), t.c_str()) == 0; }},
      {"a FIFO nobody reads",
       [](const fs::path& t, const fs::path&) { return ::mkfifo(t.c_str(), 0600) == 0; }},
      {"a symbolic link to another file",
       [](const fs::path& t, const fs::path& o) { return ::symlink(o.c_str(), t.c_str()) == 0; }},
      {"a file left by a writer that died",
       [](const fs::path& t, const fs::path&) {
         put(t, "half an answer");
         return true;
       }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root / "ID.ANS");
    ASSERT_TRUE(c.plant(root / "ID.AN$", root / "OTHER"));
    const HostError error = write_named("ID.ANS", "the answer");
    EXPECT_FALSE(error.failed()) << error.text();
    EXPECT_EQ(contents(root / "ID.ANS"), "the answer");
    EXPECT_EQ(contents(root / "OTHER"), "someone else's file");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "ID.AN$")));
  }
}

TEST_F(HostOutputs, AFifoAtTheNameIsWrittenThroughOrReplacedAsTheFormSays) {
  // The default form writes through a FIFO, and one without a reader fails at
  // once (its open says why) instead of waiting for ever.
  ASSERT_EQ(::mkfifo((root / "FIFO").c_str(), 0600), 0);
  const HostError through = host_write_whole_file((root / "FIFO").string(), "text", HostWholeFile{});
  EXPECT_EQ(std::string(through.call ? through.call : ""), "open");
  EXPECT_EQ(through.number, ENXIO);
  EXPECT_FALSE(host_write_whole_file((root / "FIFO").string(), "text"));
  EXPECT_TRUE(fs::is_fifo(root / "FIFO"));
  // The spool's form replaces it with the file, never opening it.
  const HostError replaced = write_named("FIFO", "text");
  EXPECT_FALSE(replaced.failed()) << replaced.text();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "FIFO")));
  EXPECT_EQ(contents(root / "FIFO"), "text");
}

TEST_F(HostOutputs, AFailureNamesTheCallAndItsCause) {
  const HostError missing = host_write_whole_file((root / "NONE" / "FILE").string(), "x", HostWholeFile{});
  EXPECT_EQ(missing.text(), "mkostemp: No such file or directory");
  EXPECT_EQ(missing.cause(), "No such file or directory");
  // The rename onto a directory fails after a whole temporary was written:
  // the temporary goes again.
  fs::create_directories(root / "DIR" / "FULL");
  put(root / "DIR" / "FULL" / "X", "x");
  const HostError onto = write_named("DIR/FULL", "text");
  EXPECT_STREQ(onto.call, "rename");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "ID.AN$")));
  EXPECT_EQ(HostError{}.text(), "");
}

TEST_F(HostOutputs, ARenameThatNeverReplacesSaysWhatWasThere) {
  put(root / "A.REQ", "request");
  put(root / "A.RUN", "a pass");
  const HostError taken = host_rename_no_replace((root / "A.REQ").string(), (root / "A.RUN").string());
  EXPECT_TRUE(taken.failed());
  EXPECT_EQ(taken.number, EEXIST);
  EXPECT_EQ(contents(root / "A.RUN"), "a pass");
  EXPECT_EQ(contents(root / "A.REQ"), "request");
  fs::remove(root / "A.RUN");
  EXPECT_FALSE(host_rename_no_replace((root / "A.REQ").string(), (root / "A.RUN").string()).failed());
  EXPECT_EQ(contents(root / "A.RUN"), "request");
  EXPECT_FALSE(fs::exists(root / "A.REQ"));
  EXPECT_EQ(host_rename_no_replace((root / "A.REQ").string(), (root / "B.RUN").string()).number, ENOENT);
}

}  // namespace
