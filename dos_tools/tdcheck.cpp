// TDCHECK.EXE: the checker of TeleDisk disk images (.TD0) that the TeleDisk
// test runs.
//
//   TDCHECK image[.TD0]
//
// Walks the image (dos_tools/shared/teledisk.h: every CRC, every sector's
// data, the advanced-compression stream) and prints one line with what it
// found. Result 0 a sound image; 1 a damaged one; 2 an image it cannot check
// (TeleDisk 1.x advanced compression, a later volume of a set); 3 the image
// cannot be found or read; 4 a bad command line.
#include <string>
#include <vector>

#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/teledisk.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/machine.h"

namespace {

constexpr int ResultSound = 0;
constexpr int ResultDamaged = 1;
constexpr int ResultNotCheckable = 2;
constexpr int ResultUnreadable = 3;
constexpr int ResultBadCommand = 4;

// The image as named, or with .TD0 added when the name has no extension and
// no file of that name exists.
bool open_image(std::string* path /* IN/OUT */, uint16_t* handle /* OUT */) {
  if (dos_open(*path, OpenRead | ShareDenyWrite, handle) == dos_ok) return true;
  if (dos_name_part(*path).find('.') != std::string::npos) return false;
  *path += ".TD0";
  return dos_open(*path, OpenRead | ShareDenyWrite, handle) == dos_ok;
}

int check(const std::vector<std::string>& words) {
  if (words.size() != 1 || is_switch(words[0])) {
    print_line("Usage: TDCHECK image[.TD0]");
    return ResultBadCommand;
  }
  std::string path = words[0];
  uint16_t handle = 0;
  if (!open_image(&path, &handle)) {
    print_line("TDCHECK: " + words[0] + ": the image cannot be opened");
    return ResultUnreadable;
  }
  const TeleDiskSource source = [handle](uint8_t* buffer, uint32_t size) -> int32_t {
    uint16_t done = 0;
    if (dos_read(handle, buffer, uint16_t(size > 0xFFFF ? 0xFFFF : size), &done) != dos_ok) return -1;
    return done;
  };
  const TeleDiskReport report = check_teledisk(source);
  dos_close(handle);
  print_line("TDCHECK: " + upper_word(dos_name_part(path)) + ": " + report.finding);
  switch (report.verdict) {
    case TeleDiskSound:
      return ResultSound;
    case TeleDiskNotCheckable:
      return ResultNotCheckable;
    case TeleDiskReadError:
      return ResultUnreadable;
    default:
      return ResultDamaged;
  }
}

}  // namespace

int main(int argc, char** argv) {
  machine_start_tool(argc, argv);
  dos_terminate(uint8_t(check(command_words())));
}
