// Command lines and DOS paths of the archiver stand-ins.
#include "dos_tools/shared/archive_cli.h"

#include "dos_tools/shared/archive_host.h"
#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/machine.h"

namespace {

// Turns the words of a DOS command line into a command letter, switches and host paths that a host
// archiver can be run with. Paths are split and searched in their DOS form and mapped through
// dos_host_path only when a host name is needed. Failures come back as false, or as a spec or file
// left out, and only host_path_of prints a message. Output vectors are appended to, not cleared,
// so callers pass them empty.
constexpr uint16_t FindFiles = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;

std::string name_of(const DosFindData& found) { return std::string(found.name); }

// Splits a DOS file name or pattern into its directory (with the final "\" or
// ":") and its name part.
void split_spec(const std::string& spec, std::string* directory, std::string* name) {
  const size_t start = dos_name_start(spec);
  *directory = spec.substr(0, start);
  *name = spec.substr(start);
}

// Appends matches to *out as paths relative to the starting directory, joined with "/". The DOS
// directory and the relative prefix grow together: from "C:\A\" and "", the subdirectory SUB is
// searched as "C:\A\SUB\" and "SUB/".
void find_files(const std::string& dos_directory, const std::string& pattern, const std::string& relative,
                bool recurse, int depth, const std::string& exclude, std::vector<std::string>* out) {
  DosFindData found;
  if (dos_find_first(dos_directory + pattern, FindFiles, &found) == dos_ok) {
    do {
      std::string host;
      // In a do-while loop, continue still evaluates the condition, so the search moves on past
      // the excluded file.
      if (dos_host_path(dos_directory + name_of(found), &host) == dos_ok && host == exclude) continue;
      out->push_back(relative + name_of(found));
    } while (dos_find_next(&found) == dos_ok);
  }
  // Deeper than a DOS path could reach, nothing is looked for.
  if (!recurse || depth >= 32) return;
  std::vector<std::string> subdirectories;
  // Subdirectories need not match the pattern, so they get a search of their own. It also returns
  // files, hence the attribute test, and "." and ".." would lead back up the tree.
  if (dos_find_first(dos_directory + "*.*", FindFiles | AttrDirectory, &found) == dos_ok) {
    do {
      const std::string n = name_of(found);
      if ((found.attributes & AttrDirectory) && n != "." && n != "..") subdirectories.push_back(n);
    } while (dos_find_next(&found) == dos_ok);
  }
  for (const std::string& s : subdirectories)
    find_files(dos_directory + s + "\\", pattern, relative + s + "/", recurse, depth + 1, exclude, out);
}

}  // namespace

std::vector<std::string> command_words() { return dos_tail_words(dos_command_tail()); }

// A lone "-" is too short to be a switch and counts as an ordinary word.
bool is_switch(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

std::string upper_word(std::string word) {
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return word;
}

// With commands "AX", the words "a -r X.ARJ *.TXT" give 'A', a call take_switch("-R", "-r") and
// the rest X.ARJ, *.TXT.
bool parse_letter_command(
    const std::vector<std::string>& words, const std::string& commands, char* command,
    std::vector<std::string>* rest,
    const std::function<bool(const std::string& upper, const std::string& word)>& take_switch) {
  if (words.empty()) return false;
  const std::string letter = upper_word(words[0]);
  if (letter.size() != 1 || commands.find(letter[0]) == std::string::npos) return false;
  *command = letter[0];
  for (size_t i = 1; i < words.size(); ++i) {
    if (!is_switch(words[i])) {
      rest->push_back(words[i]);
      continue;
    }
    if (!take_switch(upper_word(words[i]), words[i])) return false;
  }
  return !rest->empty();
}

void print_line(const std::string& text) { host_write_output(text + "\r\n"); }

bool host_path_of(const std::string& dos_path, std::string* host) {
  if (dos_host_path(dos_path, host) == dos_ok) return true;
  print_line("Path not found: " + dos_path);
  return false;
}

std::string current_host_directory() {
  std::string directory, host;
  // Drives count from 0, so 2 gives "C".
  const std::string drive(1, char('A' + dos_get_current_drive()));
  if (dos_get_current_directory(0, &directory) == dos_ok &&
      dos_host_path(drive + ":\\" + directory, &host) == dos_ok)
    return host;
  return host_working_directory();
}

bool archive_path_of(const std::string& dos_path, const std::string& default_extension, std::string* host,
                     bool* exists) {
  if (!host_path_of(dos_path, host)) return false;
  HostNode node;
  *exists = host_node_at_path(*host, &node);
  std::string dir, name;
  split_spec(dos_path, &dir, &name);
  // Only the name part is tested for a dot, so "C:\V1.0\BACKUP" still gets its extension. *host
  // keeps the extended path even when that file is missing too, which gives a new archive the
  // extension.
  if (!*exists && name.find('.') == std::string::npos) {
    std::string with_extension;
    if (dos_host_path(dos_path + default_extension, &with_extension) == dos_ok) {
      *host = with_extension;
      *exists = host_node_at_path(*host, &node);
    }
  }
  if (*exists && node.kind != HostNodeKind::File) *exists = false;
  return true;
}

// The word must not be empty. A final separator is dropped before the lookup, except where it
// denotes a root: "C:\WORK\" becomes "C:\WORK", while "C:\" is cut to "C:" and then gets its "\"
// back.
bool target_directory_of(const std::string& word, std::string* host) {
  const char last = word.back();
  std::string path = word;
  if (last == '\\' || last == '/') {
    path.pop_back();
    if (path.empty() || path.back() == ':') path += '\\';
  }
  if (dos_host_path(path, host) != dos_ok) return false;
  HostNode node;
  return host_node_at_path(*host, &node) && node.kind == HostNodeKind::Directory;
}

std::vector<AddGroup> files_to_add(const std::vector<std::string>& specs, bool recurse,
                                   const std::string& exclude) {
  std::vector<std::string> all = specs;
  if (all.empty()) all.push_back("*.*");
  std::vector<AddGroup> groups;
  for (const std::string& spec : all) {
    std::string directory, pattern;
    split_spec(spec, &directory, &pattern);
    // A spec ending in a separator, such as "C:\WORK\", names everything in that directory.
    if (pattern.empty()) pattern = "*.*";
    std::string host_directory;
    if (directory.empty()) {
      host_directory = current_host_directory();
    } else {
      std::string without = directory;
      // The final separator goes, except in "\" and "C:\", where it is the root itself.
      if (without.size() > 1 && (without.back() == '\\' || without.back() == '/') &&
          without[without.size() - 2] != ':')
        without.pop_back();
      if (dos_host_path(without, &host_directory) != dos_ok) continue;
    }
    std::vector<std::string> found;
    find_files(directory, pattern, "", recurse, 0, exclude, &found);
    if (found.empty()) continue;
    // Specs that lead to the same host directory share one group, however they were spelled.
    AddGroup* group = nullptr;
    for (AddGroup& g : groups)
      if (g.directory == host_directory) group = &g;
    if (!group) {
      groups.push_back(AddGroup{host_directory, {}});
      group = &groups.back();
    }
    // The host spelling of each name, relative to the group's directory.
    for (const std::string& relative : found) {
      std::string dos_relative = relative, host;
      for (char& c : dos_relative)
        if (c == '/') c = '\\';
      if (dos_host_path(directory + dos_relative, &host) != dos_ok) continue;
      // The "/" in the comparison keeps "/work" from matching "/workshop/A.TXT", and makes the cut
      // below exact.
      if (host.rfind(host_directory + "/", 0) != 0) continue;
      const std::string name = host.substr(host_directory.size() + 1);
      bool known = false;
      // Overlapping specs such as "*.TXT" and "A.*" both find A.TXT, which is listed once.
      for (const std::string& r : group->relatives) known = known || r == name;
      if (!known) group->relatives.push_back(name);
    }
  }
  return groups;
}

// The limit must be above 0, as it is the loop's step. Five names with a limit of 2 give slices of
// 2, 2 and 1; with no names, fn is not called and the result is 0.
int for_each_slice(const std::vector<std::string>& names, size_t limit,
                   const std::function<int(const std::vector<std::string>& slice)>& fn) {
  for (size_t i = 0; i < names.size(); i += limit) {
    const std::vector<std::string> slice(names.begin() + long(i),
                                         names.begin() + long(std::min(names.size(), i + limit)));
    if (const int r = fn(slice)) return r;
  }
  return 0;
}
