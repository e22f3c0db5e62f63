// Reads FILES.BBS and DESCRIPT.ION.
#include "sgtcheck/file_lists.h"

#include <cctype>

namespace {

// Lines end in CR LF, LF or a lone CR (listings edited on other systems
// hold all three).
std::vector<std::string_view> lines_of(std::string_view text) {
  // A DOS text file may end in ^Z.
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    const size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
  return lines;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<ListedFile> parse_files_bbs(std::string_view text) {
  std::vector<ListedFile> files;
  for (std::string_view line : lines_of(text)) {
    if (line.empty() || line.front() == '-') continue;
    if (is_blank(line.front()) || line.front() == '|') {
      // A continuation: its text after the blanks and the bar.
      std::string_view rest = trimmed(line);
      if (!rest.empty() && rest.front() == '|') rest = trimmed(rest.substr(1));
      if (!files.empty() && !rest.empty()) files.back().description.emplace_back(rest);
      continue;
    }
    size_t end = 0;
    while (end < line.size() && !is_blank(line[end])) ++end;
    ListedFile file;
    file.name = std::string(line.substr(0, end));
    if (const std::string_view rest = trimmed(line.substr(end)); !rest.empty())
      file.description.emplace_back(rest);
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<ListedFile> parse_descript_ion(std::string_view text) {
  std::vector<ListedFile> files;
  for (std::string_view line : lines_of(text)) {
    line = trimmed(line);
    if (line.empty()) continue;
    ListedFile file;
    size_t rest_at;
    if (line.front() == '"') {
      const size_t close = line.find('"', 1);
      if (close == std::string_view::npos) continue;  // an unclosed quote names nothing
      file.name = std::string(line.substr(1, close - 1));
      rest_at = close + 1;
    } else {
      rest_at = 0;
      while (rest_at < line.size() && !is_blank(line[rest_at])) ++rest_at;
      file.name = std::string(line.substr(0, rest_at));
    }
    std::string_view rest = line.substr(rest_at);
    if (const size_t own = rest.find('\x04'); own != std::string_view::npos) rest = rest.substr(0, own);
    if (!trimmed(rest).empty()) file.description.emplace_back(trimmed(rest));
    if (!file.name.empty()) files.push_back(std::move(file));
  }
  return files;
}

bool listed_name_matches(std::string_view listed, std::string_view name) {
  if (listed.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(listed[i])) !=
        std::toupper(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}
