// Archive members named on a DOS command line.
#include "dos_tools/shared/archive_members.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/archive_listings.h"
#include "dos_tools/shared/archive_names.h"

namespace {

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool component_matches(const std::string& name, const std::string& member) {
  if (same_dos_name(name, member)) return true;
  if (name.find_first_of("*?") != std::string::npos) return dos_wildcard_match(name, dos_short_name(member));
  return same_dos_name(name, dos_short_name(member));
}

bool matches(const std::string& name, const std::string& member) {
  const std::vector<std::string> want = components(name), have = components(member);
  if (want.empty() || want.size() != have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (!component_matches(want[i], have[i])) return false;
  return true;
}

// The members among the names that leave a file, each name once: a name
// ending in a separator, or one that other names lie under ("EXE" beside
// "EXE/TEST.EXE", as ARJ lists a directory), is a directory. (An empty
// directory that a listing names without a final separator counts as a
// file: such an upload is held rather than passed with a member missing.)
int64_t count_file_names(const std::vector<std::string>& names) {
  std::set<std::string> leaves;
  for (std::string name : names) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.empty() && name.back() != '/') leaves.insert(name);
  }
  for (auto it = leaves.begin(); it != leaves.end();) {
    const auto next = leaves.lower_bound(*it + "/");
    const bool has_members = next != leaves.end() && next->compare(0, it->size() + 1, *it + "/") == 0;
    it = has_members ? leaves.erase(it) : std::next(it);
  }
  return int64_t(leaves.size());
}

}  // namespace

std::vector<std::string> members_matching(const std::vector<std::string>& members,
                                          const std::vector<std::string>& names) {
  std::vector<std::string> chosen;
  for (const std::string& member : members) {
    // Directory entries ("SUB/") are not files to delete.
    if (member.empty() || member.back() == '/' || member.back() == '\\') continue;
    for (const std::string& name : names) {
      if (matches(name, member)) {
        chosen.push_back(member);
        break;
      }
    }
  }
  return chosen;
}

MemberSelection select_members(const std::vector<std::string>& members,
                               const std::vector<std::string>& named) {
  MemberSelection selection;
  if (named.empty()) {
    selection.duplicate = first_duplicate_member(members);
    selection.files = count_file_names(members);
    return selection;
  }
  for (const std::string& name : named)
    if (selection.missing.empty() && members_matching(members, {name}).empty()) selection.missing = name;
  selection.chosen = members_matching(members, named);
  selection.files = count_file_names(selection.chosen);
  return selection;
}

int report_selection(const std::string& tool, int result, const MemberSelection& selection,
                     int64_t files_landed) {
  if (result != ResultOk) return result;
  if (selection.files >= 0 && files_landed >= 0 && files_landed < selection.files) {
    print_line(tool + ": " + std::to_string(selection.files - files_landed) +
               " member(s) were not extracted (links or names this host cannot make)");
    return ResultWarning;
  }
  if (!selection.missing.empty()) {
    print_line(tool + ": no such member: " + selection.missing);
    return ResultNoMember;
  }
  if (!selection.duplicate.empty()) {
    print_line(tool + ": " + selection.duplicate +
               " is stored more than once; only one of them was extracted");
    return ResultWarning;
  }
  return ResultOk;
}
