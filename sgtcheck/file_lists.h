// The description listings a swept directory may hold: FILES.BBS (a name at
// the start of a line, its description after it, further lines that begin
// with a blank or '|' continuing it; lines that begin with '-' are headings)
// and DESCRIPT.ION (4DOS: a name, quoted when it holds blanks, then its
// description; what follows a ^D is the program's own data). Both are text
// of the board's, in code page 437, outside input to be read with care.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct ListedFile {
  std::string name;                      // as the listing writes it
  std::vector<std::string> description;  // its lines, blanks at both ends cut
};

std::vector<ListedFile> parse_files_bbs(std::string_view text);
std::vector<ListedFile> parse_descript_ion(std::string_view text);

// Whether a file name is the one a listing names: DOS compares names
// without regard to case.
bool listed_name_matches(std::string_view listed, std::string_view name);
