// SGTCFG.HLP of arbitrary bytes: loading it, finding every item's section and
// drawing it never crash, never read past the text (ASan), and never show
// more than the frame holds, whatever the counts, commas and line lengths.
// The same bytes as SGT.CFG go through the editor's reader.
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config_editor/config_file.h"
#include "config_editor/help_viewer.h"
#include "fuzz/temp_drive.h"
#include "platform/machine.h"

namespace {

std::filesystem::path drive_c;

void write_file(const char* name, const uint8_t* data, size_t size) {
  std::ofstream(drive_c / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    drive_c = make_temp_drive_c("sgt-fuzz-help");
    setenv("SGT_TIMER", "fast", 1);
    unsetenv("SGT_SCREEN_DUMP");
    unsetenv("SGT_TONE_LOG");
    static char name[] = "fuzz_help_reader";
    static char* argv[] = {name, nullptr};
    machine_start(1, argv);
    started = true;
  }
  write_file("SGTCFG.HLP", data, size);
  const std::string help = load_help("C:\\SGT.CFG", "C:\\", "");
  if (help.size() != size) std::abort();
  for (int item = 0; item <= 36; ++item) {
    const HelpSection section = find_help_section(help, item);
    if (section.lines.size() > size_t(MaxHelpLines) || section.count < 0) std::abort();
    for (const std::string& line : section.lines)
      if (line.size() > MaxHelpLineLength) std::abort();
    if (section.found) draw_help_section(section, ColourSchemeColour);
  }

  write_file("SGT.CFG", data, size);
  ConfigLines lines;
  if (!read_editor_config("C:\\SGT.CFG", lines)) std::abort();
  for (const std::string& line : lines)
    if (line.size() > MaxConfigLineLength || line.find_first_of("\r\n") != std::string::npos) std::abort();
  return 0;
}
