// SGT.CFG: the 35 lines of the tester's configuration under their names, and the
// values derived from them. SGTCFG writes this format and SIFTGATE reads it.
//
// The file is 35 lines, each a text and CR LF; a line is the text up to its
// carriage return, and one line feed right after a carriage return belongs to
// neither line. Nothing is trimmed, nothing is quoted; flags are true only when
// the line's first character is an upper-case "Y".
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int ConfigLineCount = 35;
// SGTCFG writes lines of at most 80 characters, and a DOS path holds at most
// 128. A longer line comes from a damaged or hostile file; only its first
// MaxConfigLineLength bytes are kept, so reading any file stays small.
constexpr size_t MaxConfigLineLength = 1024;

struct Config {
  std::array<std::string, ConfigLineCount> lines;  // the raw lines, line n at [n-1]

  // The lines under their names (raw text as read; flags are true only when
  // the line's first character is an upper-case "Y").
  std::string node_dir;            // 1
  std::string work_dir;            // 2
  std::string holding_dir;         // 3
  std::string virus_holding_dir;   // 4
  std::string zip_dir;             // 5
  bool accept_zip = false;         // 6
  std::string lha_dir;             // 7
  bool accept_lha = false;         // 8
  std::string arj_dir;             // 9
  bool accept_arj = false;         // 10
  bool accept_gif = false;         // 12
  std::string tdcheck_path;        // 14
  bool accept_teledisk = false;    // 15
  std::string scanner_path;        // 16
  std::string scan_options;        // 17
  bool swap_enabled = false;       // 18
  std::string oldest_date;         // 19, as read (YYYYMM)
  bool accept_other = false;       // 20
  std::string ad_file;             // 21
  std::string prohibited_list;     // 22
  std::string reject_listing;      // 23
  std::string port_base;           // 24
  std::string port_irq;            // 25
  std::string overage_percent;     // 26
  bool make_file_id = false;       // 27
  std::string convert_format;      // 28
  bool convert_other = false;      // 29 (forced false when line 28 names no archive type)
  std::string comment_file;        // 30
  std::string footer_file;         // 31
  std::string sysop_name;          // 33
  bool add_statistics = false;     // 34
  std::string min_gif_resolution;  // 35, as read

  // Derived values.
  int16_t convert_target = 0;     // 1 ZIP, 2 ARJ, 3 LZH (exact, upper case), 0 none
  int32_t oldest_day_number = 0;  // year * 365 + month * 30, 32-bit
  std::string oldest_date_text;   // oldest_date rewritten as MM/YY ("/" when empty)
  // width * height + colours in 64 bits: a limit such as 65535x65535x256 lies
  // beyond 32 bits and would wrap into a limit that every picture passes.
  int64_t min_gif_number = 0;
  int16_t port_base_value = 0;  // parse_number of line 24, 16-bit
  int16_t port_irq_value = 0;   // line 25
  int16_t overage_value = 0;    // line 26

  bool operator==(const Config&) const = default;
};

// Cuts a byte stream into the lines of a Config, block by block: a block may
// end anywhere, in the middle of a line or between a CR and its LF. Bytes after
// the 35th line are ignored; a line longer than MaxConfigLineLength keeps its
// beginning.
struct ConfigLineSplitter {
  int line = 0;           // index of the line being filled
  bool after_cr = false;  // the last byte was a carriage return
};
void split_config_bytes(Config& config /* IN/OUT */, ConfigLineSplitter& splitter /* IN/OUT */,
                        const char* data, size_t size);

// Reads the 35 lines (shared, read-only) and computes the derived values. A
// missing line (short or unreadable file) reads as empty. Call after
// count_lines gave 35.
Config read_config(const std::string& path);
// Fills the named fields and the derived values from config.lines.
void derive_config(Config& config /* IN/OUT */);
