// Member names read from the listings of Debian's archivers. A listing is
// outside input: names, comments and file comments come from the archive,
// so only the rows of the member table count, never a line of a comment
// that merely looks like one.
#pragma once
#include <string>
#include <vector>

// The lines of a tool's output, LF or CR LF ended, the last one also without.
std::vector<std::string> text_lines(const std::string& text);

// "arj v": rows "NNN) path" between the table's first and last rule line,
// numbered 1, 2, 3, ... and each followed by its line of sizes.
std::vector<std::string> arj_listing_members(const std::string& listing);

// lhasa's "l": the name column of the rows between the first two rule
// lines, with the names as lhasa writes them on extraction (a name stored
// all in upper case comes out in lower case); a symbolic link's row
// ("name -> target") gives its name.
std::vector<std::string> lhasa_listing_members(const std::string& listing);

// The first name that occurs more than once among the members, directory
// entries (ending in "/" or "\") aside; empty when every name is unique.
// An archiver writes such members over each other, so only one of them
// reaches the extraction's target.
std::string first_duplicate_member(const std::vector<std::string>& members);

// "unzip -Z1": one stored name per line.
std::vector<std::string> unzip_listing_names(const std::string& listing);
