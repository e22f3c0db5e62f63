// ARJ.EXE stand-in: tests, extracts, adds to, deletes from and comments ARJ
// archives (self-extracting ones included) with Debian's arj.
//
//   ARJ t archive[.ARJ] [-y]                     test
//   ARJ x|e archive [target\] [files...] [-y]    extract with (x) or without (e) paths
//   ARJ a|u archive [files...] [-y -r -s1 -e]    add (u: update); no files: *.* here
//   ARJ d archive names... [-y]                  delete members
//   ARJ c archive -z<file> [-y]                  set the archive comment from a file
//   ARJ l|v archive                              list
//
// Switches may stand anywhere after the command, as ARJ takes them. -r adds
// the matching files of every subdirectory with their paths, -e stores names
// without paths, -s1 keeps the archive's own date, -y answers yes (the
// stand-in never asks). Result 0 success; 1 a warning (members left out, or
// a name stored twice so that one copy overwrote the other); 6 archive not
// found; 7 bad command line; 11 a named member is not there (d, x, e); 50
// extraction limits exceeded; otherwise arj's own code (greater than 0).
#include <string>
#include <vector>

#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/archive_copy.h"
#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/archive_host.h"
#include "dos_tools/shared/archive_listings.h"
#include "dos_tools/shared/archive_members.h"
#include "dos_tools/shared/host_tools.h"
#include "platform/machine.h"

namespace {

constexpr int ResultNotFound = 6;
constexpr int ResultBadCommand = 7;
constexpr size_t NamesPerRun = 200;

struct ArjCommand {
  char command = 0;
  bool recurse = false;
  bool keep_date = false;          // -s1
  bool no_paths = false;           // -e
  std::string comment_file;        // -z<file>, a DOS path
  std::vector<std::string> words;  // archive, then target and file names
};

int usage() {
  print_line("Usage: ARJ <command> [-switches] archive[.ARJ] [files...]");
  print_line("Commands: a add, u update, t test, x extract with paths, e extract, d delete,");
  print_line("          c comment (-z<file>), l list, v verbose list");
  return ResultBadCommand;
}

bool parse(const std::vector<std::string>& words, ArjCommand* c) {
  return parse_letter_command(words, "ATXEDCLUV", &c->command, &c->words,
                              [c](const std::string& s, const std::string& word) {
                                if (s == "-Y") return true;
                                if (s == "-R")
                                  c->recurse = true;
                                else if (s == "-E")
                                  c->no_paths = true;
                                else if (s == "-S1" || s == "-S")
                                  c->keep_date = true;
                                else if (s.size() > 2 && s[1] == 'Z')
                                  c->comment_file = word.substr(2);
                                else {
                                  print_line("ARJ: unknown switch " + word);
                                  return false;
                                }
                                return true;
                              });
}

int run_arj_tool(const std::vector<std::string>& arguments, const std::string& directory) {
  HostToolRun run;
  run.arguments = arguments;
  run.working_directory = directory;
  return host_tool_run(run, nullptr);
}

// The members of an archive as "arj v" lists them; false when arj cannot
// read it.
bool list_members(const std::string& archive, std::vector<std::string>* members) {
  HostToolRun run;
  run.arguments = {ArjTool, "v", archive, "-y"};
  run.capture_output = true;
  std::string output;
  if (host_tool_run(run, &output) != 0) return false;
  *members = arj_listing_members(output);
  return true;
}

int add_files(const ArjCommand& c, const std::string& archive, const std::string& original) {
  const std::vector<std::string> specs(c.words.begin() + 1, c.words.end());
  const std::vector<AddGroup> groups = files_to_add(specs, c.recurse, original);
  if (groups.empty()) {
    print_line("ARJ: no files found to add");
    return ResultNoMember;
  }
  int result = 0;
  for (const AddGroup& g : groups) {
    result = for_each_slice(g.relatives, NamesPerRun, [&](const std::vector<std::string>& slice) {
      std::vector<std::string> arguments = {ArjTool, c.command == 'U' ? "u" : "a", archive, "-y"};
      if (c.no_paths) arguments.push_back("-e");
      // "./" keeps a name that begins with "-" or "!" from reading as a
      // switch or a list file.
      for (const std::string& name : slice) arguments.push_back("./" + name);
      return run_arj_tool(arguments, g.directory);
    });
    if (result != 0) break;
  }
  return result;
}

int delete_members(const ArjCommand& c, const std::string& archive) {
  std::vector<std::string> members;
  if (!list_members(archive, &members)) return run_arj_tool({ArjTool, "t", archive, "-y"}, "");
  const std::vector<std::string> names(c.words.begin() + 1, c.words.end());
  if (names.empty()) return usage();
  const std::vector<std::string> chosen = members_matching(members, names);
  if (chosen.empty()) {
    print_line("ARJ: no such member in " + c.words[0]);
    return ResultNoMember;
  }
  // -p: each name is matched as the whole stored path, so "SETUP.EXE" does not
  // also take SUB/SETUP.EXE.
  std::vector<std::string> arguments = {ArjTool, "d", archive, "-y", "-p", "--"};
  arguments.insert(arguments.end(), chosen.begin(), chosen.end());
  if (const int result = run_arj_tool(arguments, "")) return result;
  // arj reports success when a name matched nothing; the listing tells.
  if (!list_members(archive, &members)) return ResultNoMember;
  for (const std::string& name : chosen) {
    for (const std::string& m : members) {
      if (m == name) {
        print_line("ARJ: not deleted: " + name);
        return ResultNoMember;
      }
    }
  }
  return 0;
}

// Runs the command on the archive's working copy: arj adds ".ARJ" to a name
// without an extension (an upload may have none), and a change replaces the
// archive only when arj succeeded.
int run_on_copy(const ArjCommand& c, const std::string& archive, bool exists) {
  const bool changes = c.command == 'A' || c.command == 'U' || c.command == 'D' || c.command == 'C';
  ArchiveCopy copy;
  if (!archive_copy_begin(archive, exists, changes, "A.ARJ", &copy)) {
    print_line("ARJ: cannot work beside " + c.words[0]);
    return ResultNotFound;
  }
  int64_t seconds = 0, nanoseconds = 0;
  const bool had_date = c.keep_date && exists && host_modified_time(archive, &seconds, &nanoseconds);
  int result = ResultBadCommand;
  switch (c.command) {
    case 'T':
      result = run_arj_tool({ArjTool, "t", copy.path, "-y"}, "");
      break;
    case 'L':
    case 'V':
      result = run_arj_tool({ArjTool, std::string(1, char(c.command + 32)), copy.path, "-y"}, "");
      break;
    case 'X':
    case 'E': {
      size_t next = 1;
      std::string target = current_host_directory(), directory;
      if (next < c.words.size() && target_directory_of(c.words[next], &directory)) {
        target = directory;
        ++next;
      }
      const std::vector<std::string> named(c.words.begin() + long(next), c.words.end());
      std::vector<std::string> members;
      const bool listed = list_members(copy.path, &members);
      std::vector<std::string> arguments = {ArjTool, "x", copy.path, "-y"};
      MemberSelection selection;
      if (listed) {
        // Members as DOS names them, without regard to case; arj is given
        // the stored paths (-p: each matched as the whole path).
        selection = select_members(members, named);
        if (!named.empty() && selection.chosen.empty()) {
          print_line("ARJ: no such member in " + c.words[0]);
          result = ResultNoMember;
          break;
        }
        if (!named.empty()) arguments.insert(arguments.end(), {"-p", "--"});
        arguments.insert(arguments.end(), selection.chosen.begin(), selection.chosen.end());
      } else if (!named.empty()) {
        arguments.push_back("--");
        arguments.insert(arguments.end(), named.begin(), named.end());
      }
      ExtractOptions options;
      options.keep_paths = c.command == 'X';
      // Into an empty target (the work directory at a pass's start) the tool
      // extracts in place, where the kernel can confine it there.
      options.in_place_when_empty = true;
      int64_t landed = -1;
      result = extract_archive(arguments, target, options, extract_limits_from_environment(), &landed);
      result = report_selection("ARJ", result, selection, landed);
      break;
    }
    case 'A':
    case 'U':
      result = add_files(c, copy.path, archive);
      break;
    case 'D':
      result = delete_members(c, copy.path);
      break;
    case 'C': {
      std::string comment;
      HostNode node;
      if (c.comment_file.empty()) {
        result = usage();
      } else if (!host_path_of(c.comment_file, &comment) || !host_node_at_path(comment, &node) ||
                 node.kind != HostNodeKind::File) {
        print_line("ARJ: can't open " + c.comment_file);
        result = ResultNotFound;
      } else {
        result = run_arj_tool({ArjTool, "c", copy.path, "-y", "-z" + comment}, "");
      }
      break;
    }
  }
  if (changes && result == 0 && !archive_copy_commit(copy, archive)) result = ResultNotFound;
  archive_copy_end(copy);
  if (changes && result == 0 && had_date) host_set_modified_path(archive, seconds, nanoseconds);
  return result;
}

int run_arj(const std::vector<std::string>& words) {
  ArjCommand c;
  if (!parse(words, &c)) return usage();
  std::string archive;
  bool exists = false;
  if (!archive_path_of(c.words[0], ".ARJ", &archive, &exists)) return ResultNotFound;
  if (!exists && c.command != 'A' && c.command != 'U') {
    print_line("ARJ: can't find " + c.words[0]);
    return ResultNotFound;
  }
  return run_on_copy(c, archive, exists);
}

}  // namespace

int main(int argc, char** argv) {
  machine_start_tool(argc, argv);
  const int result = run_arj(command_words());
  dos_terminate(uint8_t(result > 255 ? 255 : result));
}
