// Command lines and DOS paths of the archiver stand-ins: the words of the
// command tail, DOS paths turned into host paths through the drive table, and
// the files a command line names for adding.
#pragma once
#include <functional>
#include <string>
#include <vector>

// The command tail's words (DOS gives one line; blanks separate the words).
std::vector<std::string> command_words();

// True for a switch word ("-o", "-ex").
bool is_switch(const std::string& word);
// The word upper-cased (switches and commands are not case-sensitive in DOS).
std::string upper_word(std::string word);

// ARJ's and LHA's command line: a one-letter command out of `commands` first,
// then words and switches in any order, as both take them. *command is the
// letter upper-cased; the words go to *words in order; each switch goes to
// take_switch upper-cased and as given, and one it refuses (false) makes the
// line bad. False for a bad line and for one without a word after the command.
bool parse_letter_command(
    const std::vector<std::string>& words, const std::string& commands, char* command /* OUT */,
    std::vector<std::string>* rest /* OUT */,
    const std::function<bool(const std::string& upper, const std::string& word)>& take_switch);

// Prints one line of the stand-in's own to standard output.
void print_line(const std::string& text);

// The host path of a DOS path; false, with a message, when its drive or
// directory cannot be found.
bool host_path_of(const std::string& dos_path, std::string* host /* OUT */);

// The host directory of the current DOS directory.
std::string current_host_directory();

// The archive a command line names: *host is its host path. When the name has
// no extension and no file of that name exists, default_extension (".ZIP") is
// added, as the DOS archivers do. *exists tells whether the file is there.
bool archive_path_of(const std::string& dos_path, const std::string& default_extension,
                     std::string* host /* OUT */, bool* exists /* OUT */);

// A target directory word ("C:\WORK\" or an existing directory): its host path.
bool target_directory_of(const std::string& word, std::string* host /* OUT */);

// Files named for adding, found as DOS finds them (DOS wildcards, hidden and
// system files included, links never followed), grouped by the host directory
// the names are relative to.
struct AddGroup {
  std::string directory;               // host directory
  std::vector<std::string> relatives;  // host paths relative to it ("SUB/FILE.TXT")
};
// specs: DOS file names or patterns; none means "*.*" in the current directory.
// recurse: also the files matching in every subdirectory, with the path below
// the spec's directory kept. exclude: a host path never added (the archive).
std::vector<AddGroup> files_to_add(const std::vector<std::string>& specs, bool recurse,
                                   const std::string& exclude);
// Runs fn for slices of at most limit names, so that no command line grows
// past what the host allows; stops at the first result other than 0.
int for_each_slice(const std::vector<std::string>& names, size_t limit,
                   const std::function<int(const std::vector<std::string>& slice)>& fn);
