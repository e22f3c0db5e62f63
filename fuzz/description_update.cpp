// UPDESC of arbitrary bytes (any line ends, none, a description of any
// length): the description update never crashes, changes nothing of the
// first line but its name and size fields, leaves every byte after the first
// line as it was but the last line end, and only ever adds its own lines.
//
// Input: byte 0 bit 0 asks for the statistics line, bit 1 for a resolution,
// bit 2 leaves UPDESC missing; the rest is UPDESC.
#include "tester/pipeline/description_update.h"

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
  drive_c = make_temp_drive_c("sgt-fuzz-updesc");
  std::filesystem::create_directories(drive_c / "PCB");
  std::filesystem::create_directories(drive_c / "UP");
  std::ofstream(drive_c / "UP" / "DEMO.ARJ", std::ios::binary) << std::string(12345, 'u');
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "fuzz_description_update";
  static char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool started = false;
  if (!started) {
    start_machine();
    started = true;
  }
  const std::filesystem::path updesc = drive_c / "PCB" / "UPDESC";
  const std::string before =
      (data[0] & 4) ? "" : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  std::error_code ignored;
  std::filesystem::remove(updesc, ignored);
  if (!(data[0] & 4)) std::ofstream(updesc, std::ios::binary) << before;

  RunState state;
  state.test_file = "C:\\UP\\DEMO.ARJ";
  state.upload_name = "DEMO.ARJ";
  state.updesc_path = "C:\\PCB\\UPDESC";
  state.config.add_statistics = (data[0] & 1) != 0;
  state.file_count = 3;
  state.newest_file_text = "02/27/93";
  state.oldest_file_text = "06/14/91";
  if (data[0] & 2) state.gif_resolution_text = "640x480x256";
  update_description(state);

  const std::string after = read_file(updesc);
  const size_t first_line =
      before.find_first_of("\r\n") == std::string::npos ? before.size() : before.find_first_of("\r\n");
  // Its own lines: a line end after the first line and before the
  // statistics, the statistics line and the resolution, at the most.
  if (after.size() < before.size() || after.size() > before.size() + 2 + 2 + 80 + 2 + 60) std::abort();
  // The name and size fields as far as the first line reaches; every other
  // byte of the text as it was, but a line end at its very end, which the
  // resolution may take.
  const std::string fields = "DEMO.ARJ    ??  12345";
  for (size_t i = 0; i < before.size(); ++i) {
    const bool in_fields = i < first_line && i < fields.size() && fields[i] != '?';
    const bool last_line_end = i + 2 >= before.size() && (before[i] == '\r' || before[i] == '\n');
    if (in_fields ? after[i] != fields[i] : after[i] != before[i] && !last_line_end) std::abort();
  }
  return 0;
}
