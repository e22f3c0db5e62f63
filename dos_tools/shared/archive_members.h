// Archive members named on a DOS command line: the tester names a member as
// it found the extracted file (an upper-case 8.3 name), the archive may hold
// it under another spelling ("setup.exe", "Long Name.txt").
#pragma once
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
