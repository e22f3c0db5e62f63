// FILE_ID.DIZ, DESC.SDI and UPDESC of arbitrary bytes: the description import
// never crashes, and whenever it imports, UPDESC holds at most 26 lines, each
// ended by CR LF, every line after the first in the continuation layout.
//
// Input: byte 0 bit 0 writes FILE_ID.DIZ, bit 1 DESC.SDI, bit 2 UPDESC, bit 3
// turns on the making of FILE_ID.DIZ; bytes 1 and 2 are the length of the
// description file's part (little-endian); then that part, then UPDESC's bytes.
#include "tester/pipeline/description_import.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/temp_drive.h"
#include "platform/machine.h"

namespace {

std::filesystem::path drive_c;

void start_machine() {
  drive_c = make_temp_drive_c("sgt-fuzz-description");
  std::filesystem::create_directories(drive_c / "WORK");
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "fuzz_description_import";
  static char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// At most 26 lines, each ended by CR LF with no other CR or LF in it, and
// every line after the first beginning with 31 blanks and "| ".
bool well_formed(const std::string& text) {
  const std::string indent = std::string(31, ' ') + "| ";
  size_t start = 0;
  int lines = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos || text.compare(end, 2, "\r\n") != 0) return false;
    if (lines > 0 && text.compare(start, indent.size(), indent) != 0) return false;
    ++lines;
    start = end + 2;
  }
  return lines >= 1 && lines <= 26;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static bool started = false;
  if (!started) {
    start_machine();
    started = true;
  }
  const uint8_t flags = data[0];
  const size_t description_size = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
  const uint8_t* description = data + 3;
  const uint8_t* updesc = description + description_size;
  const size_t updesc_size = size - 3 - description_size;
  write_or_remove(drive_c / "WORK" / "FILE_ID.DIZ", flags & 1, description, description_size);
  write_or_remove(drive_c / "WORK" / "DESC.SDI", flags & 2, description, description_size);
  write_or_remove(drive_c / "UPDESC", flags & 4, updesc, updesc_size);

  RunState state;
  state.config.work_dir = "C:\\WORK";
  state.config.make_file_id = (flags & 8) != 0;
  state.updesc_path = "C:\\UPDESC";
  state.test_file = "C:\\UP.ZIP";
  // No archiver is there: the add fails, and the import goes on all the same.
  state.add_command = "C:\\NONE\\PKZIP.EXE -ex -a -k -p -r ";
  import_description(state);

  if (!state.imported_description.empty() && !well_formed(read_file(drive_c / "UPDESC"))) std::abort();
  if ((flags & 3) && state.imported_description != ((flags & 1) ? "FILE_ID.DIZ" : "DESC.SDI")) std::abort();
  return 0;
}
