// pcboard.sys and SRCONFIG of arbitrary bytes and lengths: reading the caller
// data never crashes and always leaves values the rest of the pass can rely on.
//
// Input: byte 0 bit 0 writes pcboard.sys, bit 1 writes SRCONFIG; byte 1 is the
// length of pcboard.sys (0-255, so records shorter and longer than 145 bytes
// both come up); then pcboard.sys's bytes, then SRCONFIG's.
#include "tester/pipeline/caller_data.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/temp_drive.h"
#include "platform/machine.h"
#include "tester/callerio/serial.h"

namespace {

std::filesystem::path drive_c;

void start_machine() {
  drive_c = make_temp_drive_c("sgt-fuzz-caller");
  std::filesystem::create_directories(drive_c / "NODE");
  setenv("SGT_TIMER", "fast", 1);
  static char name[] = "fuzz_caller_data";
  static char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

bool has_trailing_blank(const std::string& text) { return !text.empty() && text.back() == ' '; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static bool started = false;
  if (!started) {
    start_machine();
    started = true;
  }
  const bool node_record = (data[0] & 1) != 0;
  const bool srconfig = (data[0] & 2) != 0;
  const size_t record_size = std::min<size_t>(data[1], size - 2);
  write_or_remove(drive_c / "NODE" / "PCBOARD.SYS", node_record, data + 2, record_size);
  write_or_remove(drive_c / "NODE" / "SRCONFIG", srconfig, data + 2 + record_size, size - 2 - record_size);

  RunState state;
  state.config.node_dir = "C:\\NODE";
  read_caller_data(state);

  if (state.connect_text.size() > 5 || state.caller_first_name.size() > 15 || state.caller_name.size() > 25)
    std::abort();
  if (has_trailing_blank(state.connect_text) || has_trailing_blank(state.caller_first_name) ||
      has_trailing_blank(state.caller_name))
    std::abort();
  if (state.comm_port < 0 || state.comm_port > 9) std::abort();
  // A caller name is only ever taken from a record whose name starts with A-Z.
  if (!state.caller_name.empty() && (state.caller_name[0] < 'A' || state.caller_name[0] > 'Z')) std::abort();
  if (!node_record && (state.local_mode || state.caller_ansi || state.uploaded_by_flag)) std::abort();
  close_caller_port(state);
  return 0;
}
