// Member names read from the listings of Debian's archivers.
#include "dos_tools/shared/archive_listings.h"

#include <set>

namespace {

// Where lhasa's "l" puts the member name on each row.
constexpr size_t NameColumn = 51;

bool is_rule(const std::string& line) { return line.rfind("----------", 0) == 0; }

// The rows of an LHA listing's member table:
// the lines between its first two rule lines that reach the name column.
std::vector<std::string> lha_table_rows(const std::string& listing) {
  std::vector<std::string> rows;
  int rules = 0;
  for (const std::string& line : text_lines(listing)) {
    if (is_rule(line)) {
      if (++rules == 2) break;
      continue;
    }
    if (rules == 1 && line.size() > NameColumn) rows.push_back(line);
  }
  return rows;
}

}  // namespace

std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> arj_listing_members(const std::string& listing) {
  const std::vector<std::string> lines = text_lines(listing);
  size_t first = lines.size(), last = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!is_rule(lines[i])) continue;
    if (first == lines.size()) first = i;
    last = i;
  }
  std::vector<std::string> members;
  unsigned expected = 1;
  for (size_t i = first + 1; i < last; ++i) {
    const std::string& line = lines[i];
    const size_t digits = line.find_first_not_of("0123456789");
    if (digits == std::string::npos || digits < 3 || line.compare(digits, 2, ") ") != 0) continue;
    if (digits > 9 || unsigned(std::stoul(line.substr(0, digits))) != expected) continue;
    // The sizes line that follows every member row starts with a blank.
    if (i + 1 >= last || lines[i + 1].empty() || lines[i + 1][0] != ' ') continue;
    members.push_back(line.substr(digits + 2));
    ++expected;
  }
  return members;
}

std::vector<std::string> lhasa_listing_members(const std::string& listing) {
  std::vector<std::string> members;
  for (const std::string& row : lha_table_rows(listing)) {
    std::string name = row.substr(NameColumn);
    // Only a link's row (its permissions start with "l") carries a target.
    const size_t arrow = name.find(" -> ");
    if (row[0] == 'l' && arrow != std::string::npos) name.resize(arrow);
    members.push_back(name);
  }
  return members;
}

std::string first_duplicate_member(const std::vector<std::string>& members) {
  std::set<std::string> seen;
  for (const std::string& name : members) {
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
    if (!seen.insert(name).second) return name;
  }
  return "";
}

std::vector<std::string> unzip_listing_names(const std::string& listing) {
  std::vector<std::string> names;
  for (const std::string& line : text_lines(listing))
    if (!line.empty()) names.push_back(line);
  return names;
}
