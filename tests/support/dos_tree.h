// A throwaway drive tree for tests of the DOS file services: drives C: and D:
// in a fresh temporary directory, the host's current directory at C:'s root,
// and the DOS file services started over on it. Header only, shared by the
// test programs that need drives.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/devices.h"
#include "platform/dos_files.h"
#include "platform/host_files.h"

class DosTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sgt_dos_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(c());
    std::filesystem::create_directories(d());
    old_cwd_ = std::filesystem::current_path();
    const char* drives = getenv("SGT_DRIVES");
    had_drives_ = drives != nullptr;
    if (drives) old_drives_ = drives;
    std::filesystem::current_path(c());
    const std::string table = "C=" + c() + ";D=" + d();
    setenv("SGT_DRIVES", table.c_str(), 1);
    dos_files_start();
  }

  void TearDown() override {
    dos_close_all();
    host_files_set_write_limit(-1);
    std::filesystem::current_path(old_cwd_);
    // Later tests of the same program find the settings and drives they had.
    if (had_drives_)
      setenv("SGT_DRIVES", old_drives_.c_str(), 1);
    else
      unsetenv("SGT_DRIVES");
    dos_files_start();
    std::error_code ignored;
    // Read-only entries are no obstacle to the owner of the tree (root or not).
    for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
      std::filesystem::permissions(
          entry.path(), std::filesystem::perms::owner_all,
          std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  std::string c() const { return root_ + "/c"; }
  std::string d() const { return root_ + "/d"; }

  // Writes a host file (relative to C:'s host root unless absolute).
  void write_host(const std::string& path, const std::string& content) const {
    const std::string full = path[0] == '/' ? path : c() + "/" + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
  }

  std::string read_host(const std::string& path) const {
    const std::string full = path[0] == '/' ? path : c() + "/" + path;
    std::ifstream in(full, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool host_exists(const std::string& path) const {
    const std::string full = path[0] == '/' ? path : c() + "/" + path;
    std::error_code ignored;
    return std::filesystem::symlink_status(full, ignored).type() != std::filesystem::file_type::not_found;
  }

  std::string root_;
  std::filesystem::path old_cwd_;
  bool had_drives_ = false;
  std::string old_drives_;
};
