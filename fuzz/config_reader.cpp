// SGT.CFG of arbitrary bytes: counting, reading and deriving never crash, and
// whatever arrives in blocks of any size gives the same lines as the whole
// file read through DOS.
//
// Input: byte 0 picks the block size of the in-memory split; the rest is the
// file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_helpers.h"
#include "common/sgt_config.h"
#include "fuzz/temp_drive.h"
#include "platform/machine.h"

namespace {

std::filesystem::path drive_c;

void start_machine() {
  drive_c = make_temp_drive_c("sgt-fuzz-config");
  static char name[] = "fuzz_config_reader";
  static char* argv[] = {name, nullptr};
  machine_start_tool(1, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool started = false;
  if (!started) {
    start_machine();
    started = true;
  }
  const size_t block = 1 + data[0] % 64;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  Config split;
  ConfigLineSplitter splitter;
  for (size_t at = 0; at < length; at += block) {
    split_config_bytes(split, splitter, text + at, std::min(block, length - at));
  }
  for (const std::string& line : split.lines) {
    if (line.size() > MaxConfigLineLength) std::abort();
  }
  derive_config(split);

  std::ofstream(drive_c / "SGT.CFG", std::ios::binary | std::ios::trunc)
      .write(text, static_cast<std::streamsize>(length));
  const int lines = count_lines("C:\\SGT.CFG");
  if (lines < -1) std::abort();
  const Config read = read_config("C:\\sgt.cfg");
  // Without working DOS files the reader sees an empty file; with them it
  // must see what the in-memory split saw.
  if (lines >= 0 && !(read == split)) std::abort();
  return 0;
}
