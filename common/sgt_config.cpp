// Reads SGT.CFG and derives the values the tester works with.
#include "common/sgt_config.h"

#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

constexpr uint16_t ReadBlockSize = 4096;

bool flag(const std::string& line) { return !line.empty() && line[0] == 'Y'; }

// BASIC's MID$: up to length characters from the 1-based position, empty when
// the position lies beyond the text.
std::string mid(const std::string& text, size_t position, size_t length = std::string::npos) {
  if (position < 1 || position > text.size()) return {};
  return text.substr(position - 1, length);
}

// The 1-based position of the first "X" at or after from, 0 when none.
size_t find_x(const std::string& text, size_t from) {
  const size_t at = text.find('X', from - 1);
  return at == std::string::npos ? 0 : at + 1;
}

int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

void derive_oldest_date(Config& config) {
  const std::string& date = config.oldest_date;
  const int64_t year = parse_number(mid(date, 1, 4));
  // Characters 5 and 6, or character 6 alone after a "0": the same number.
  const int64_t month = parse_number(mid(date, 5, 2));
  config.oldest_day_number = wrap32(year * 365 + month * 30);
  config.oldest_date_text = mid(date, 5, 2) + "/" + mid(date, 3, 2);
}

void derive_min_gif(Config& config) {
  config.min_gif_number = 0;
  if (config.min_gif_resolution.empty()) return;
  const std::string line = upper_case(config.min_gif_resolution);
  // Read as the original did: without an "X" the position is 0, so the height
  // and the colours are both read from the start of the line (and a second
  // "X" missing makes the colours the line's leading number).
  const size_t first = find_x(line, 1);
  const int64_t width = first == 0 ? 0 : parse_number(line.substr(0, first - 1));
  const int64_t height = parse_number(mid(line, first + 1));
  const size_t second = first == 0 ? 0 : find_x(line, first + 1);
  const int64_t colours = parse_number(mid(line, second + 1));
  config.min_gif_number = width * height + colours;
}

}  // namespace

void split_config_bytes(Config& config, ConfigLineSplitter& splitter, const char* data, size_t size) {
  for (size_t i = 0; i < size && splitter.line < ConfigLineCount; ++i) {
    const char c = data[i];
    if (c == '\n' && splitter.after_cr) {
      splitter.after_cr = false;
      continue;
    }
    splitter.after_cr = false;
    if (c == '\r') {
      ++splitter.line;
      splitter.after_cr = true;
      continue;
    }
    std::string& line = config.lines[splitter.line];
    if (line.size() < MaxConfigLineLength) line.push_back(c);
  }
}

Config read_config(const std::string& path) {
  Config config;
  uint16_t handle = 0;
  if (dos_open(path, OpenRead | ShareDenyNone, &handle) == dos_ok) {
    ConfigLineSplitter splitter;
    char block[ReadBlockSize];
    uint16_t done = 0;
    while (splitter.line < ConfigLineCount && dos_read(handle, block, ReadBlockSize, &done) == dos_ok &&
           done > 0) {
      split_config_bytes(config, splitter, block, done);
    }
    dos_close(handle);
  }
  derive_config(config);
  return config;
}

void derive_config(Config& config) {
  const auto& l = config.lines;
  config.node_dir = l[0];
  config.work_dir = l[1];
  config.holding_dir = l[2];
  config.virus_holding_dir = l[3];
  config.zip_dir = l[4];
  config.accept_zip = flag(l[5]);
  config.lha_dir = l[6];
  config.accept_lha = flag(l[7]);
  config.arj_dir = l[8];
  config.accept_arj = flag(l[9]);
  config.accept_gif = flag(l[11]);
  config.tdcheck_path = l[13];
  config.accept_teledisk = flag(l[14]);
  config.scanner_path = l[15];
  config.scan_options = l[16];
  config.swap_enabled = flag(l[17]);
  config.oldest_date = l[18];
  config.accept_other = flag(l[19]);
  config.ad_file = l[20];
  config.prohibited_list = l[21];
  config.reject_listing = l[22];
  config.port_base = l[23];
  config.port_irq = l[24];
  config.overage_percent = l[25];
  config.make_file_id = flag(l[26]);
  config.convert_format = l[27];
  config.convert_other = flag(l[28]);
  config.comment_file = l[29];
  config.footer_file = l[30];
  config.sysop_name = l[32];
  config.add_statistics = flag(l[33]);
  config.min_gif_resolution = l[34];

  if (config.convert_format == "ZIP") {
    config.convert_target = 1;
  } else if (config.convert_format == "ARJ") {
    config.convert_target = 2;
  } else if (config.convert_format == "LZH") {
    config.convert_target = 3;
  } else {
    config.convert_target = 0;
    config.convert_other = false;
  }

  config.port_base_value = static_cast<int16_t>(parse_number(config.port_base));
  config.port_irq_value = static_cast<int16_t>(parse_number(config.port_irq));
  config.overage_value = static_cast<int16_t>(parse_number(config.overage_percent));

  derive_oldest_date(config);
  derive_min_gif(config);
}
