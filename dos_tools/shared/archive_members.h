// Archive members named on a DOS command line: the tester names a member as
// it found the extracted file (an upper-case 8.3 name), the archive may hold
// it under another spelling ("setup.exe", "Long Name.txt").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The members (stored names, "/" or "\" between directories) that the DOS
// names select, in archive order, each once. A name without a directory
// selects only members at the archive's top level; it matches a member whose
// name equals it without regard to case, whose DOS name (as an extraction
// gives it) equals it, or, with "*" or "?", that fits it as a DOS wildcard. A
// name with a directory matches the member's whole path the same way.
std::vector<std::string> members_matching(const std::vector<std::string>& members,
                                          const std::vector<std::string>& names);

// An extraction of the members named on the command line (every member when
// none is named), checked against the archive's listing beforehand.
struct MemberSelection {
  std::vector<std::string> chosen;  // the stored names to hand the tool; empty when none is named
  std::string missing;              // the first named member the archive does not hold
  std::string duplicate;            // none named: the first name stored twice
  int64_t files = -1;               // the files the extraction should leave (names once each); -1 unknown
};
MemberSelection select_members(const std::vector<std::string>& members,
                               const std::vector<std::string>& named);

// The extraction's result with what the selection found reported, as
// "<TOOL>: ...": a named member that is not there gives ResultNoMember; a
// name stored twice gives ResultWarning, since one copy was written over the
// other and the rest of the pass would see part of the archive. Fewer files
// landed (files_landed, from extract_archive) than the selection expects
// gives ResultWarning too: members the tool reported as extracted are
// missing (a link member that the write jail kept the tool from making).
constexpr int ResultNoMember = 11;
int report_selection(const std::string& tool, int result, const MemberSelection& selection,
                     int64_t files_landed = -1);
