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
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/archive_host.h"
#include "dos_tools/shared/archive_listings.h"
#include "dos_tools/shared/archive_members.h"
#include "dos_tools/shared/archive_names.h"
#include "dos_tools/shared/host_tools.h"
#include "dos_tools/shared/zip_directory.h"
#include "platform/host_files.h"
#include "platform/machine.h"

namespace {

constexpr int ResultNotFound = 9;
constexpr int ResultBadCommand = 10;

int usage() {
  print_line("Usage: PKUNZIP [-t | -v] [-o] [-d] archive[.ZIP] [target\\] [files...]");
  return ResultBadCommand;
}

// The longest name one directory entry can have on the host (NAME_MAX).
constexpr size_t HostNameMax = 255;

bool has_long_component(const std::string& name) {
  size_t start = 0;
  for (size_t slash = name.find('/');; slash = name.find('/', start)) {
    const size_t end = slash == std::string::npos ? name.size() : slash;
    if (end - start > HostNameMax) return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

// A stored name as an unzip pattern that matches it alone: its wildcard
// characters each in brackets.
std::string exact_pattern(const std::string& name) {
  std::string pattern;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\')
      pattern += std::string("[") + c + "]";
    else
      pattern += c;
  }
  return pattern;
}

// The stored date of one member, as zipinfo gives it ("20240131.235959").
bool member_time(const std::string& archive, const std::string& name, int64_t* seconds) {
  HostToolRun info;
  info.arguments = {UnzipTool, "-Z", "-T", archive, exact_pattern(name)};
  info.capture_output = true;
  std::string line;
  if (host_tool_run(info, &line) != 0) return false;
  // The seventh field: permissions, version, system, size, type, method, date.
  size_t at = 0;
  for (int field = 0; field < 6; ++field) {
    at = line.find_first_not_of(' ', at);
    at = at == std::string::npos ? at : line.find(' ', at);
    if (at == std::string::npos) return false;
  }
  at = line.find_first_not_of(' ', at);
  int y, mo, d, h, mi, se;
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at, "%4d%2d%2d.%2d%2d%2d", &y, &mo, &d, &h, &mi, &se) != 6)
    return false;
  *seconds = host_time_from_local(HostLocalTime{y, mo, d, h, mi, se});
  return true;
}

// Writes each member with a name component longer than the host holds into
// directory, every such component replaced by its DOS name (the one the
// extraction would give it, made unique in its directory), with its stored
// date; the members unzip did write are extracted again without them when
// unzip failed over them. Returns the result that stands for unzip's.
int extract_long_names(const std::string& archive, const std::string& directory,
                       const std::vector<std::string>& listed, const ExtractLimits& limits, int tool_result) {
  std::vector<std::string> long_names;
  for (const std::string& name : listed)
    if (has_long_component(name)) long_names.push_back(name);
  if (long_names.empty()) return tool_result;
  HostToolRun run;
  run.working_directory = directory;
  run.write_jail = directory;
  run.max_file_bytes = limits.max_bytes + 1;
  if (tool_result != 0 && tool_result != 1) {
    run.arguments = {UnzipTool, "-o", "-q", "-C", "-P", "", archive, "-x"};
    for (const std::string& name : long_names) run.arguments.push_back(exact_pattern(name));
    tool_result = host_tool_run(run, nullptr);
    if (tool_result != 0 && tool_result != 1) return tool_result;
  }
  // Each long component maps to one host name, so that a directory's members
  // stay together.
  std::map<std::string, std::string> host_names;  // stored directory path -> host path
  for (const std::string& name : long_names) {
    std::string host_dir = directory, stored;
    size_t start = 0;
    bool ok = true;
    for (;;) {
      const size_t slash = name.find('/', start);
      const std::string part =
          name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      stored += part;
      const bool last = slash == std::string::npos || slash + 1 == name.size();
      auto known = host_names.find(stored);
      if (known == host_names.end()) {
        std::string host_part = part;
        if (part.size() > HostNameMax) {
          host_part = dos_unique_name(dos_short_name(part), [&](const std::string& candidate) {
            HostNode node;
            return host_node_at_path(host_dir + "/" + candidate, &node);
          });
        }
        known = host_names.emplace(stored, host_dir + "/" + host_part).first;
      }
      if (last && slash == std::string::npos) {
        run.arguments = {UnzipTool, "-p", "-P", "", archive, exact_pattern(name)};
        run.output_file = known->second;
        const int written = host_tool_run(run, nullptr);
        run.output_file.clear();
        int64_t seconds = 0;
        if (written == 0 && member_time(archive, name, &seconds))
          host_set_modified_path(known->second, seconds, 0);
        if (written != 0) ok = false;
        break;
      }
      HostNode node;
      if (!host_node_at_path(known->second, &node)) {
        const size_t cut = known->second.find_last_of('/');
        const int parent = host_directory_open(known->second.substr(0, cut));
        const bool made = parent >= 0 && host_make_directory_at(parent, known->second.substr(cut + 1));
        host_directory_close(parent);
        if (!made) {
          ok = false;
          break;
        }
      }
      if (last) break;
      host_dir = known->second;
      stored += "/";
      start = slash + 1;
    }
    if (!ok) {
      print_line("PKUNZIP: cannot write " + name.substr(0, 60) + "...");
      tool_result = tool_result == 0 ? 1 : tool_result;
    }
  }
  return tool_result;
}

// The stored names of the archive (a host path) from its central directory,
// when this program settles them itself (zip_directory.h).
bool stored_names(const std::string& archive, std::vector<std::string>* names) {
  std::string tail, directory;
  uint64_t size = 0;
  if (!host_read_file_range(archive, 0, 0, &tail, &size)) return false;
  const uint64_t tail_start = size > ZipTailBytes ? size - ZipTailBytes : 0;
  ZipEndRecord end;
  uint64_t size_now = 0;
  return host_read_file_range(archive, tail_start, ZipTailBytes, &tail, &size_now) && size_now == size &&
         zip_find_end_record(tail, size, &end) &&
         host_read_file_range(archive, end.directory_offset, size_t(end.directory_size), &directory,
                              &size_now) &&
         size_now == size && zip_directory_names(directory, end, names);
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
  // extracted all the same and reported. The names come from the archive's
  // central directory where this program settles it itself; otherwise from
  // unzip's listing, made while the extraction runs (it only reads the
  // archive).
  std::vector<std::string> listed;
  int listing_result = stored_names(archive, &listed) ? 0 : -1;
  HostToolRun listing;
  listing.arguments = {UnzipTool, "-Z1", archive};
  listing.capture_output = true;
  std::string names;
  std::thread lister;
  if (listing_result != 0) lister = std::thread([&] { listing_result = host_tool_run(listing, &names); });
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
  const ExtractLimits limits = extract_limits_from_environment();
  const auto join_lister = [&] {
    if (!lister.joinable()) return;
    lister.join();
    listed = unzip_listing_names(names);
  };
  // Members whose names the host cannot hold: unzip leaves them out (and
  // fails the whole run); they are written beside the others under a name
  // the host can hold, which gives them their 8.3 name like every member.
  options.after_tool = [&](const std::string& directory, int tool_result) {
    join_lister();
    if (listing_result != 0 || !members.empty()) return tool_result;
    return extract_long_names(archive, directory, listed, limits, tool_result);
  };
  int64_t landed = -1;
  const int result = extract_archive(arguments, target, options, limits, &landed);
  join_lister();
  // The whole archive extracted: every file the listing names must have
  // landed (unzip reports success for link members the jail refused).
  MemberSelection selection;
  if (listing_result == 0) {
    selection = select_members(listed, {});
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
