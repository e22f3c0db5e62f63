// PKZIP.EXE stand-in: adds files to ZIP archives, deletes members and sets the
// archive comment, with Info-ZIP zip.
//
//   PKZIP [-a | -u | -f] [-ex|-en|-ef|-es|-e0] [-k] [-p|-P] [-r] archive[.ZIP] [files...]
//   PKZIP -d archive names...
//   PKZIP -z [-k] archive        (the comment is read from standard input)
//   PKZIP -v archive
//
// Adding without file names takes every file of the current directory (with
// -r those of its subdirectories too). Files are stored by their names alone;
// under -p or -P the path below the named directory that -r went into is kept.
// -k keeps the archive's own date. -d selects members as DOS names them
// (case and 8.3 forms aside, see members_matching). Result 0 success; 9 archive
// not found; 12 nothing to do (no file found to add, no member matched); 16 bad
// command line; otherwise zip's own code (greater than 0).
#include <string>
#include <vector>

#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/archive_copy.h"
#include "dos_tools/shared/archive_host.h"
#include "dos_tools/shared/archive_listings.h"
#include "dos_tools/shared/archive_members.h"
#include "dos_tools/shared/host_tools.h"
#include "platform/machine.h"

namespace {

constexpr int ResultNotFound = 9;
constexpr int ResultNothingToDo = 12;
constexpr int ResultBadCommand = 16;
constexpr size_t NamesPerRun = 200;

struct PkzipCommand {
  char action = 0;                 // 'a' add, 'u' update, 'f' freshen, 'd' delete, 'v' view; 0 none given
  std::string level = "-6";        // zip's compression level
  bool keep_date = false;          // -k
  bool paths = false;              // -p, -P
  bool recurse = false;            // -r
  bool comment = false;            // -z
  std::vector<std::string> words;  // archive, then file names
};

int usage() {
  print_line("Usage: PKZIP [-a|-u|-f|-d|-v] [-ex] [-k] [-p] [-r] [-z] archive[.ZIP] [files...]");
  return ResultBadCommand;
}

bool set_action(PkzipCommand* c, char action) {
  if (c->action && c->action != action) return false;
  c->action = action;
  return true;
}

bool parse(const std::vector<std::string>& words, PkzipCommand* c) {
  size_t i = 0;
  for (; i < words.size() && is_switch(words[i]); ++i) {
    const std::string& w = words[i];
    for (size_t k = 1; k < w.size(); ++k) {
      const char o = w[k];
      bool ok = true;
      switch (o) {
        case 'a':
        case 'A':
          ok = set_action(c, 'a');
          break;
        case 'u':
        case 'U':
          ok = set_action(c, 'u');
          break;
        case 'f':
        case 'F':
          ok = set_action(c, 'f');
          break;
        case 'd':
        case 'D':
          ok = set_action(c, 'd');
          break;
        case 'v':
        case 'V':
          ok = set_action(c, 'v');
          break;
        case 'k':
        case 'K':
          c->keep_date = true;
          break;
        case 'p':
        case 'P':
          c->paths = true;
          break;
        case 'r':
        case 'R':
          c->recurse = true;
          break;
        case 'z':
        case 'Z':
          c->comment = true;
          break;
        case 'e':
        case 'E': {
          // -ex maximal, -en normal, -ef fast, -es super fast, -e0 stored.
          const char m = k + 1 < w.size() ? char(w[k + 1] | 0x20) : 'n';
          if (std::string("xnfs0").find(m) != std::string::npos && k + 1 < w.size()) ++k;
          c->level = m == 'x' ? "-9" : m == 'f' ? "-3" : m == 's' ? "-1" : m == '0' ? "-0" : "-6";
          break;
        }
        default:
          ok = false;
      }
      if (!ok) {
        print_line("PKZIP: bad option " + w);
        return false;
      }
    }
  }
  c->words.assign(words.begin() + long(i), words.end());
  if (!c->action && !c->comment) c->action = 'a';
  return !c->words.empty();
}

int run_zip(const std::vector<std::string>& arguments, const std::string& directory, bool pass_input) {
  HostToolRun run;
  run.arguments = arguments;
  run.working_directory = directory;
  run.pass_input = pass_input;
  return host_tool_run(run, nullptr);
}

int add_files(const PkzipCommand& c, const std::string& archive, const std::string& original) {
  const std::vector<std::string> specs(c.words.begin() + 1, c.words.end());
  const std::vector<AddGroup> groups = files_to_add(specs, c.recurse, original);
  if (groups.empty()) {
    print_line("PKZIP: nothing to do!");
    return ResultNothingToDo;
  }
  for (const AddGroup& g : groups) {
    const int result = for_each_slice(g.relatives, NamesPerRun, [&](const std::vector<std::string>& slice) {
      std::vector<std::string> arguments = {ZipTool, c.level};
      if (c.action == 'u') arguments.push_back("-u");
      if (c.action == 'f') arguments.push_back("-f");
      if (!c.paths) arguments.push_back("-j");
      arguments.push_back(archive);
      // "./" keeps a name that begins with "-" from reading as an option;
      // zip stores the name without it.
      for (const std::string& name : slice) arguments.push_back("./" + name);
      return run_zip(arguments, g.directory, false);
    });
    if (result != 0) return result;
  }
  return 0;
}

bool list_members(const std::string& archive, std::vector<std::string>* members) {
  HostToolRun run;
  run.arguments = {UnzipTool, "-Z1", archive};
  run.capture_output = true;
  std::string output;
  if (host_tool_run(run, &output) != 0) return false;
  *members = unzip_listing_names(output);
  return true;
}

int delete_members(const PkzipCommand& c, const std::string& archive) {
  const std::vector<std::string> names(c.words.begin() + 1, c.words.end());
  if (names.empty()) return usage();
  std::vector<std::string> members;
  if (!list_members(archive, &members)) return run_zip({UnzipTool, "-tq", archive}, "", false);
  const std::vector<std::string> chosen = members_matching(members, names);
  if (chosen.empty()) {
    print_line("PKZIP: no such file in " + c.words[0]);
    return ResultNothingToDo;
  }
  // -nw: member names are taken as they are, never as wildcards.
  std::vector<std::string> arguments = {ZipTool, "-d", "-nw", archive};
  arguments.insert(arguments.end(), chosen.begin(), chosen.end());
  return run_zip(arguments, "", false);
}

int run_pkzip(const std::vector<std::string>& words) {
  PkzipCommand c;
  if (!parse(words, &c)) return usage();
  std::string archive;
  bool exists = false;
  if (!archive_path_of(c.words[0], ".ZIP", &archive, &exists)) return ResultNotFound;
  const bool creates = c.action == 'a' || c.action == 'u';
  if (!exists && !creates) {
    print_line("PKZIP: " + c.words[0] + " not found");
    return ResultNotFound;
  }
  if (c.action == 'v') return run_zip({UnzipTool, "-v", archive}, "", false);
  // zip works on a copy of the archive (see archive_copy.h): it would add
  // ".zip" to a name without an extension, and a failed change then leaves
  // the archive as it was.
  ArchiveCopy copy;
  if (!archive_copy_begin(archive, exists, true, "A.ZIP", &copy)) {
    print_line("PKZIP: cannot work beside " + c.words[0]);
    return ResultNotFound;
  }
  int64_t seconds = 0, nanoseconds = 0;
  const bool had_date = c.keep_date && exists && host_modified_time(archive, &seconds, &nanoseconds);
  int result = 0;
  if (c.action == 'd') result = delete_members(c, copy.path);
  if (c.action == 'a' || c.action == 'u' || c.action == 'f') result = add_files(c, copy.path, archive);
  // The comment: every line of standard input (the tester redirects the
  // comment file there through the command shell).
  if (result == 0 && c.comment) result = run_zip({ZipTool, "-z", copy.path}, "", true);
  if (result == 0 && !archive_copy_commit(copy, archive)) result = ResultNotFound;
  archive_copy_end(copy);
  if (result == 0 && had_date) host_set_modified_path(archive, seconds, nanoseconds);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  machine_start_tool(argc, argv);
  const int result = run_pkzip(command_words());
  dos_terminate(uint8_t(result > 255 ? 255 : result));
}
