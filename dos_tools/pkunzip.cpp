// PKUNZIP.EXE stand-in: tests, lists and extracts ZIP archives (self-extracting
// ones included) with Info-ZIP unzip.
//
//   PKUNZIP [-t | -v] [-o] [-d] [-n] archive[.ZIP] [target\] [files...]
//
// -t tests, -v lists, otherwise the files are extracted: into the current
// directory or the target directory, with stored subdirectories recreated
// under -d (otherwise every file lands in the target itself), existing files
// overwritten under -o (otherwise kept). Result 0 success; 9 archive not
// found; 10 bad command line; 50 extraction limits exceeded; unzip's own code
// (greater than 0) for a damaged archive or a member that could not be tested.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/archive_host.h"
#include "dos_tools/shared/host_tools.h"
#include "dos_tools/shared/archive_listings.h"
#include "dos_tools/shared/archive_members.h"
#include "platform/machine.h"

namespace {

constexpr int ResultNotFound = 9;
constexpr int ResultBadCommand = 10;

int usage() {
  print_line("Usage: PKUNZIP [-t | -v] [-o] [-d] archive[.ZIP] [target\\] [files...]");
  return ResultBadCommand;
}

int run_pkunzip(const std::vector<std::string>& words) {
  bool test = false, view = false, overwrite = false, paths = false;
  size_t i = 0;
  for (; i < words.size() && is_switch(words[i]); ++i) {
    const std::string option = upper_word(words[i]);
    for (size_t k = 1; k < option.size(); ++k) {
      switch (option[k]) {
        case 'T':
          test = true;
          break;
        case 'V':
          view = true;
          break;
        case 'O':
          overwrite = true;
          break;
        case 'D':
          paths = true;
          break;
        case 'N':
          overwrite = false;
          break;
        default:
          print_line("PKUNZIP: unknown option " + words[i]);
          return usage();
      }
    }
  }
  if (i == words.size()) return usage();
  const std::string archive_word = words[i];
  std::string archive;
  bool exists = false;
  if (!archive_path_of(words[i], ".ZIP", &archive, &exists)) return ResultNotFound;
  if (!exists) {
    print_line("PKUNZIP: " + words[i] + " not found");
    return ResultNotFound;
  }
  ++i;
  std::string target = current_host_directory();
  if (i < words.size() && !test && !view) {
    std::string directory;
    if (target_directory_of(words[i], &directory)) {
      target = directory;
      ++i;
    }
  }
  // Members are named as DOS names them: matched without regard to case.
  std::vector<std::string> members(words.begin() + long(i), words.end());

  std::vector<std::string> arguments = {UnzipTool};
  if (test || view) {
    arguments.push_back(test ? "-t" : "-l");
    // The test runs quiet: the members found sound are not listed one by
    // one, while every damaged one and the summary ("No errors detected in
    // compressed data of ...", which the check below looks for) still show.
    if (test) arguments.push_back("-q");
    // An encrypted member is tried with an empty password (and so fails the
    // test) instead of a question on a terminal that nobody answers.
    arguments.insert(arguments.end(), {"-C", "-P", ""});
    arguments.push_back(archive);
    arguments.insert(arguments.end(), members.begin(), members.end());
    HostToolRun run;
    run.arguments = arguments;
    if (!test) return host_tool_run(run, nullptr);
    // unzip gives 1 for a warning about the archive as a whole, such as the
    // program in front of a self-extracting archive whose offsets were not
    // adjusted; when it found every member sound, the archive passes.
    run.capture_output = true;
    std::string output;
    const int result = host_tool_run(run, &output);
    host_write_output(output);
    return result == 1 && output.find("No errors detected in compressed data") != std::string::npos ? 0
                                                                                                    : result;
  }
  // Into the private directory unzip always overwrites and keeps paths: what
  // lands in the target is decided by the move. Encrypted members as above.
  // unzip runs quiet (its warnings and errors still show): a line for each of
  // thousands of members would cost more than the extraction itself on its
  // way through the console, and nobody reads them; the archive's name is
  // shown instead.
  print_line("Extracting " + archive_word);
  // Two members stored under one name: unzip writes the second over the
  // first, so the rest of the pass would see part of the archive. It is
  // extracted all the same and reported. The listing only reads the archive,
  // so it is made while the extraction runs (it would otherwise add a whole
  // run of unzip to every extraction).
  HostToolRun listing;
  listing.arguments = {UnzipTool, "-Z1", archive};
  listing.capture_output = true;
  std::string names;
  int listing_result = -1;
  std::thread lister([&] { listing_result = host_tool_run(listing, &names); });
  arguments.insert(arguments.end(), {"-o", "-q", "-C", "-P", "", archive});
  // A member is named as DOS writes it, with backslashes; unzip matches
  // stored names (with -C, in any case) by their forward slashes.
  for (std::string member : members) {
    std::replace(member.begin(), member.end(), '\\', '/');
    arguments.push_back(member);
  }
  ExtractOptions options;
  options.overwrite = overwrite;
  options.keep_paths = paths;
  // unzip's 1 is a warning after which every member was still extracted (a
  // name stored with backslashes, an unadjusted self-extractor); what the
  // move leaves out is still reported by the move itself.
  options.tool_warning = 1;
  options.in_place_when_empty = true;
  int64_t landed = -1;
  const int result = extract_archive(arguments, target, options, extract_limits_from_environment(), &landed);
  lister.join();
  // The whole archive extracted: every file the listing names must have
  // landed (unzip reports success for link members the jail refused).
  MemberSelection selection;
  if (listing_result == 0) {
    selection = select_members(unzip_listing_names(names), {});
    if (!members.empty()) selection.files = -1;
  }
  return report_selection("PKUNZIP", result, selection, landed);
}

}  // namespace

int main(int argc, char** argv) {
  machine_start_tool(argc, argv);
  const int result = run_pkunzip(command_words());
  dos_terminate(uint8_t(result > 255 ? 255 : result));
}
