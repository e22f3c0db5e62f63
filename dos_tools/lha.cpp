// LHA.EXE stand-in: tests and extracts LZH archives (LHA, LHarc and LArc ones,
// self-extracting ones included) with lhasa, and adds to and deletes from them
// with the project's own LZH writer (shared/lzh_writer.h).
//
//   LHA t archive[.LZH] [-m]                     test
//   LHA x|e archive [target\] [files...] [-m]    extract with (x) or without (e) paths
//   LHA a|u archive [files...] [-m -r -x]        add (u: update); no files: *.* here
//   LHA d archive names... [-m]                  delete members
//   LHA l|v archive                              list
//
// -m (any level) answers every question with yes (the stand-in never asks);
// -r (any level) adds the matching files of every subdirectory with their
// paths; -x is taken for LHA's "paths on" and changes nothing. Result 0
// success; 1 a warning (members left out, or a name stored twice so that one
// copy overwrote the other); 2 the archive is damaged, could not be read or
// written, or a file could not be added; 3 archive not found; 4 bad command
// line; 11 a named member is not there (d, x, e); 50 extraction limits
// exceeded.
#include <cstdint>
#include <string>
#include <vector>

#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/archive_copy.h"
#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/archive_host.h"
#include "dos_tools/shared/archive_listings.h"
#include "dos_tools/shared/archive_members.h"
#include "dos_tools/shared/archive_names.h"
#include "dos_tools/shared/host_tools.h"
#include "dos_tools/shared/lzh_writer.h"
#include "platform/machine.h"

namespace {

constexpr int ResultFailed = 2;
constexpr int ResultNotFound = 3;
constexpr int ResultBadCommand = 4;

struct LhaCommand {
  char command = 0;
  bool recurse = false;
  std::vector<std::string> words;  // archive, then target and file names
};

int usage() {
  print_line("Usage: LHA <command> [-switches] archive[.LZH] [files...]");
  print_line("Commands: a add, u update, t test, x extract with paths, e extract, d delete,");
  print_line("          l list, v verbose list");
  return ResultBadCommand;
}

bool parse(const std::vector<std::string>& words, LhaCommand* c) {
  return parse_letter_command(
      words, "ATXEDLUV", &c->command, &c->words, [c](const std::string& s, const std::string& word) {
        const bool level = s.size() == 2 || (s.size() == 3 && s[2] >= '0' && s[2] <= '2');
        if (level && (s[1] == 'M' || s[1] == 'X')) return true;
        if (level && s[1] == 'R') {
          c->recurse = s.size() == 2 || s[2] != '0';
          return true;
        }
        print_line("LHA: unknown switch " + word);
        return false;
      });
}

int run_tool(const std::vector<std::string>& arguments, const std::string& directory) {
  HostToolRun run;
  run.arguments = arguments;
  run.working_directory = directory;
  return host_tool_run(run, nullptr);
}

// The whole archive; false when it cannot be read (a link is not followed).
bool read_archive(const std::string& path, std::string* bytes) {
  uint64_t size = 0;
  return host_read_file_range(path, 0, SIZE_MAX, bytes, &size);
}

// The members of an archive as stored; false when the writer cannot read it.
bool list_members(const std::string& archive, std::string* bytes, std::vector<std::string>* members) {
  uint64_t prefix = 0;
  std::vector<LzhStoredMember> layout;
  if (!read_archive(archive, bytes) || !lzh_read_layout(*bytes, &prefix, &layout)) return false;
  members->clear();
  for (const LzhStoredMember& m : layout) members->push_back(m.name);
  return true;
}

// The new archive is written into a private copy beside the old one (see
// archive_copy.h), which replaces it by one rename only when it was written
// whole, so that a failure leaves the archive as it was.
bool write_through_copy(const std::string& archive, bool existed, const std::string& bytes,
                        const std::string& shown) {
  ArchiveCopy copy;
  if (!archive_copy_begin(archive, existed, true, "A.LZH", &copy)) {
    print_line("LHA: cannot write beside " + shown);
    return false;
  }
  bool ok = lzh_write_file(copy.path, bytes);
  if (!ok)
    print_line(existed ? "LHA: the archive could not be updated" : "LHA: the archive could not be made");
  ok = ok && archive_copy_commit(copy, archive);
  archive_copy_end(copy);
  return ok;
}

// a and u: the files named (or every file here), packed by the project's
// own writer with -lh5- under level-1 headers, what LHA 2.x for DOS writes.
int add_files(const LhaCommand& c, const std::string& archive, bool existed) {
  const std::vector<std::string> specs(c.words.begin() + 1, c.words.end());
  const std::vector<AddGroup> groups = files_to_add(specs, c.recurse, archive);
  if (groups.empty()) {
    print_line("LHA: no files found to add");
    return ResultNoMember;
  }
  std::vector<LzhAddition> additions;
  for (const AddGroup& g : groups)
    for (const std::string& name : g.relatives) additions.push_back({g.directory + "/" + name, name});
  std::string existing;
  if (existed && !read_archive(archive, &existing)) {
    print_line("LHA: cannot read " + c.words[0]);
    return ResultFailed;
  }
  std::string bytes, failed;
  const LzhReplace replace = c.command == 'U' ? LzhReplace::WhenNewer : LzhReplace::Always;
  if (!lzh_add_members(existing, additions, LzhDefaultLevel, replace, &bytes, &failed)) {
    print_line(failed.empty() ? "LHA: cannot read " + c.words[0] : "LHA: not added: " + failed);
    return ResultFailed;
  }
  return write_through_copy(archive, existed, bytes, c.words[0]) ? 0 : ResultFailed;
}

int delete_members(const LhaCommand& c, const std::string& archive) {
  const std::vector<std::string> names(c.words.begin() + 1, c.words.end());
  if (names.empty()) return usage();
  std::string existing;
  std::vector<std::string> members;
  if (!list_members(archive, &existing, &members)) {
    print_line("LHA: cannot read " + c.words[0]);
    return ResultFailed;
  }
  const std::vector<std::string> chosen = members_matching(members, names);
  if (chosen.empty()) {
    print_line("LHA: no such member in " + c.words[0]);
    return ResultNoMember;
  }
  std::string bytes;
  if (!lzh_delete_members(existing, chosen, &bytes)) return ResultFailed;
  return write_through_copy(archive, true, bytes, c.words[0]) ? 0 : ResultFailed;
}

// x and e: every member, or the members named (as DOS names them, without
// regard to case; lhasa itself matches its own spelling only).
int extract_files(const LhaCommand& c, const std::string& archive) {
  size_t next = 1;
  std::string target = current_host_directory(), directory;
  if (next < c.words.size() && target_directory_of(c.words[next], &directory)) {
    target = directory;
    ++next;
  }
  const std::vector<std::string> named(c.words.begin() + long(next), c.words.end());
  HostToolRun listing;
  listing.arguments = {LhasaTool, "l", archive};
  listing.capture_output = true;
  std::string output;
  const bool listed = host_tool_run(listing, &output) == 0;
  const std::vector<std::string> members =
      listed ? lhasa_listing_members(output) : std::vector<std::string>{};
  std::vector<std::string> arguments = {LhasaTool, "xf", archive};
  MemberSelection selection;
  if (listed) {
    // lhasa writes a name stored all in upper case in lower case, so a name
    // stored in both spellings is a name stored twice here.
    selection = select_members(members, named);
    if (!named.empty() && selection.chosen.empty()) {
      print_line("LHA: no such member in " + c.words[0]);
      return ResultNoMember;
    }
    arguments.insert(arguments.end(), selection.chosen.begin(), selection.chosen.end());
  } else {
    // An archive lhasa cannot list: its extraction tells what is wrong.
    arguments.insert(arguments.end(), named.begin(), named.end());
  }
  ExtractOptions options;
  options.keep_paths = c.command == 'X';
  // Into an empty target (the work directory at a pass's start) the tool
  // extracts in place, where the kernel can confine it there.
  options.in_place_when_empty = true;
  int64_t landed = -1;
  const int result = extract_archive(arguments, target, options, extract_limits_from_environment(), &landed);
  return report_selection("LHA", result, selection, landed);
}

int run_lha(const std::vector<std::string>& words) {
  LhaCommand c;
  if (!parse(words, &c)) return usage();
  std::string archive;
  bool exists = false;
  if (!archive_path_of(c.words[0], ".LZH", &archive, &exists)) return ResultNotFound;
  if (!exists && c.command != 'A' && c.command != 'U') {
    print_line("LHA: " + c.words[0] + " not found");
    return ResultNotFound;
  }
  switch (c.command) {
    case 'T':
      return run_tool({LhasaTool, "t", archive}, "");
    case 'L':
    case 'V':
      return run_tool({LhasaTool, std::string(1, char(c.command + 32)), archive}, "");
    case 'X':
    case 'E':
      return extract_files(c, archive);
    case 'A':
    case 'U':
      return add_files(c, archive, exists);
    case 'D':
      return delete_members(c, archive);
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  machine_start_tool(argc, argv);
  const int result = run_lha(command_words());
  dos_terminate(uint8_t(result > 255 ? 255 : result));
}
