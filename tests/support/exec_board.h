// A throwaway directory tree seen as drive C: for the tests that run child
// programs, with helpers to write files and small host programs (shell
// scripts) into it, and a hook that records what reaches the console device.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/machine.h"

namespace exec_board {

inline std::string& console_text() {
  static std::string text;
  return text;
}

inline void record_console(Registers& regs) { console_text() += static_cast<char>(reg_low(regs.ax)); }

// The machine is started once per test program; each board then maps C: anew.
inline void start_machine_once() {
  static bool started = false;
  if (started) return;
  started = true;
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

// A setting as it was before a board changed it, put back when the board goes.
struct SavedSetting {
  std::string name;
  bool was_set = false;
  std::string value;
  explicit SavedSetting(const char* n) : name(n) {
    if (const char* v = std::getenv(n)) {
      was_set = true;
      value = v;
    }
  }
  void restore() const {
    if (was_set)
      setenv(name.c_str(), value.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

struct Board {
  std::filesystem::path root;
  SavedSetting saved[3] = {SavedSetting("SGT_DRIVES"), SavedSetting("SGT_CHILD_TIMEOUT"),
                           SavedSetting("COMSPEC")};

  Board() {
    start_machine_once();
    static int counter = 0;
    root = std::filesystem::temp_directory_path() /
           ("sgt-exec-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "c");
    setenv("SGT_DRIVES", ("C=" + (root / "c").string()).c_str(), 1);
    unsetenv("SGT_CHILD_TIMEOUT");
    unsetenv("COMSPEC");
    dos_files_start();
    console_text().clear();
  }
  // Later tests in the same program find the drives and settings as they were.
  ~Board() {
    std::filesystem::remove_all(root);
    for (const SavedSetting& setting : saved) setting.restore();
    dos_files_start();
  }

  // The host path of a path on C: given without the drive ("BIN\\X.EXE" or "BIN/X.EXE").
  std::filesystem::path host(std::string relative) const {
    for (char& ch : relative)
      if (ch == '\\') ch = '/';
    return root / "c" / relative;
  }

  void write(const std::string& relative, const std::string& content, bool executable = false) const {
    const std::filesystem::path p = host(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    if (executable)
      std::filesystem::permissions(p, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  }

  // A host program: a shell script with the body given.
  void script(const std::string& relative, const std::string& body) const {
    write(relative, "#!/bin/sh\n" + body + "\n", true);
  }

  std::string read(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool exists(const std::string& relative) const { return std::filesystem::exists(host(relative)); }
};

// Records interrupt 29h output for the lifetime of the object.
struct ConsoleCapture {
  InterruptHandler saved;
  ConsoleCapture() : saved(get_vector(0x29)) {
    console_text().clear();
    set_vector(0x29, record_console);
  }
  ~ConsoleCapture() { set_vector(0x29, saved); }
  const std::string& text() const { return console_text(); }
};

}  // namespace exec_board
