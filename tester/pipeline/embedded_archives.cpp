// The embedded archives of an archive pass: every ZIP, ARJ or LZH archive lying in the work
// directory itself is unpacked there with its own archiver and deleted, pass
// after pass, until a listing finds none; the last listing stays in file_list
// for the stages after this one.
//
// An upload decides how often this repeats, so the stage is bounded:
//   - at most MaxUnpackingPasses passes that unpack anything (levels of
//     nesting) and MaxInnerArchives inner archives in all;
//   - all inner archives together may unpack at most the bytes and the files
//     that one extraction may (SGT_EXTRACT_MAX_BYTES, SGT_EXTRACT_MAX_FILES,
//     the archivers' own settings), and never more than half of the space
//     the work directory's drive had free when the stage began; each
//     archiver is given what is left of that as its own limit, so that no
//     single extraction can go past it.
// An upload that reaches a bound is held like a damaged one. So is one whose
// inner archive cannot be unpacked: its contents would otherwise go past the
// age, prohibited-file and virus checks unseen while the upload still holds
// them. An inner archive that cannot be deleted once unpacked is not unpacked
// again (it stays, packed, for the later stages).
#include "tester/pipeline/embedded_archives.h"

#include <algorithm>
#include <set>
#include <string>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/archiver_commands.h"
#include "tester/pipeline/holding.h"
#include "tester/runner/run_command.h"

namespace {

constexpr int MaxUnpackingPasses = 8;
constexpr int MaxInnerArchives = 1000;
// The archivers' own defaults for one extraction, used when the settings are
// not given.
constexpr int64_t DefaultMaxBytes = int64_t(1) << 30;
constexpr int64_t DefaultMaxFiles = 20000;
constexpr int MaxTreeDepth = 32;  // deeper than any DOS path of 64 characters reaches
const char* const BytesSetting = "SGT_EXTRACT_MAX_BYTES";
const char* const FilesSetting = "SGT_EXTRACT_MAX_FILES";

// The files and directories below a directory, counted from the names alone
// (no entry is examined beyond its directory's listing).
int64_t count_tree(const std::string& directory, int depth) {
  if (depth > MaxTreeDepth) return 0;
  int64_t count = 0;
  DosFindData found{};
  for (DosError e = dos_find_first_name(directory + "\\*.*",
                                        AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory, &found);
       e == dos_ok; e = dos_find_next(&found)) {
    const std::string name = found.name;
    if (name == "." || name == "..") continue;
    ++count;
    if (found.attributes & AttrDirectory) count += count_tree(directory + "\\" + name, depth + 1);
  }
  return count;
}

// Free bytes of the work directory's drive; -1 when DOS cannot tell.
int64_t free_bytes(const std::string& work_dir) {
  const uint8_t drive =
      work_dir.size() >= 2 && work_dir[1] == ':' ? uint8_t(upper_case_letter(work_dir[0]) - 'A' + 1) : 0;
  DosDiskSpace space;
  if (dos_get_disk_space(drive, &space) != dos_ok) return -1;
  return int64_t(space.free_clusters) * space.sectors_per_cluster * space.bytes_per_sector;
}

int64_t setting(const char* name, int64_t fallback) {
  std::string text;
  if (!dos_get_environment(name, &text)) return fallback;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > (int64_t(1) << 50)) return fallback;
    value = value * 10 + (c - '0');
  }
  return value > 0 ? value : fallback;
}

// The stage's account of what the inner archives have unpacked so far: the
// space the work directory's drive has lost since the stage began (measured,
// so it is what the disk itself has given, whoever wrote it) and the files
// and directories the work directory has gained. The archivers' own
// settings are put back when the stage ends.
struct Budget {
  int64_t max_bytes = 0;
  int64_t max_files = 0;
  int64_t start_free = -1;
  int64_t start_files = 0;
  int64_t used_bytes = 0;
  int64_t used_files = 0;
  std::string saved_bytes, saved_files;
  bool had_bytes = false, had_files = false;
};

void begin_budget(const RunState& state, Budget* b) {
  b->had_bytes = dos_get_environment(BytesSetting, &b->saved_bytes);
  b->had_files = dos_get_environment(FilesSetting, &b->saved_files);
  b->max_bytes = setting(BytesSetting, DefaultMaxBytes);
  b->max_files = setting(FilesSetting, DefaultMaxFiles);
  b->start_free = free_bytes(state.config.work_dir);
  if (b->start_free >= 0) b->max_bytes = std::min(b->max_bytes, b->start_free / 2);
  b->start_files = count_tree(state.config.work_dir, 0);
}

// After an extraction: what the inner archives have unpacked so far.
void account(const RunState& state, Budget* b) {
  const int64_t now_free = b->start_free >= 0 ? free_bytes(state.config.work_dir) : -1;
  b->used_bytes = now_free >= 0 ? std::max<int64_t>(0, b->start_free - now_free) : 0;
  b->used_files = std::max<int64_t>(0, count_tree(state.config.work_dir, 0) - b->start_files);
}

bool beyond(const Budget& b) { return b.used_bytes > b.max_bytes || b.used_files > b.max_files; }

// Gives the next archiver what is left of the bound as its own limit; false
// when nothing is left.
bool pass_down_budget(const Budget& b) {
  const int64_t bytes = b.max_bytes - b.used_bytes;
  const int64_t files = b.max_files - b.used_files;
  if (bytes <= 0 || files <= 0) return false;
  dos_set_environment(BytesSetting, std::to_string(bytes));
  dos_set_environment(FilesSetting, std::to_string(files));
  return true;
}

void end_budget(const Budget& b) {
  dos_set_environment(BytesSetting, b.had_bytes ? b.saved_bytes : "");
  dos_set_environment(FilesSetting, b.had_files ? b.saved_files : "");
}

// The archive type a listed name gives: 1 ZIP, 2 ARJ, 3 LZH, 0 none.
int embedded_type(const std::string& name) {
  if (name.size() < 4) return 0;
  const std::string extension = name.substr(name.size() - 4);
  if (extension == ".ZIP") return UploadZip;
  if (extension == ".ARJ") return UploadArj;
  if (extension == ".LZH") return UploadLzh;
  return 0;
}

// Deletes an unpacked inner archive; one that refuses (read-only) has its
// attributes cleared and is tried once more. True when it is gone.
bool delete_inner_archive(const std::string& name) {
  if (!file_exists(name)) return true;
  if (dos_delete(name) == dos_ok) return true;
  dos_set_attributes(name, 0);
  return dos_delete(name) == dos_ok || !file_exists(name);
}

[[noreturn]] void hold_upload(RunState& state, const Budget& budget, const std::string& status,
                              const std::string& what) {
  end_budget(budget);
  hold_failed_upload(state, status, what);
}

[[noreturn]] void hold_beyond_bounds(RunState& state, const Budget& budget) {
  hold_upload(state, budget, "Embedded Archives Beyond Limits. Moving File to Holding DIR",
              "nests archives beyond limits");
}

// The listing of the work directory itself.
void list_work_directory(RunState& state) {
  const std::string pattern = state.config.work_dir + "\\*.*";
  const int count = count_files(pattern);
  state.file_list.assign(static_cast<size_t>(count) + 1, std::string());
  state.file_list[0] = pattern;
  const int listed = list_files(state.file_list);
  state.file_list.resize(static_cast<size_t>(listed) + 1);
  state.file_count = static_cast<int16_t>(std::min(listed, 32767));
}

}  // namespace

void unpack_embedded_archives(RunState& state) {
  Budget budget;
  begin_budget(state, &budget);
  // Inner archives unpacked but still there: not unpacked again.
  std::set<std::string> kept;
  int unpacking_passes = 0;
  int inner_archives = 0;
  for (;;) {
    show_function_line(state, "Checking for Embedded Archives", false);
    pause_ticks(18);
    list_work_directory(state);
    bool found = false;
    for (size_t i = 1; i < state.file_list.size(); ++i) {
      std::string& name = state.file_list[i];
      name = trim_right(name);
      const int type = embedded_type(name);
      if (type == 0 || kept.count(name)) continue;
      if (!found && ++unpacking_passes > MaxUnpackingPasses) hold_beyond_bounds(state, budget);
      found = true;
      if (++inner_archives > MaxInnerArchives || !pass_down_budget(budget)) hold_beyond_bounds(state, budget);
      show_status_line(state, "Embedded Archive Found", false);
      show_function_line(state, "Extracting Files From Embedded Archive", false);
      pause_ticks(18);
      // A name that begins with "-" would be read by the archiver as one of
      // its switches; ".\" in front makes it a name again.
      const std::string named = name[0] == '-' ? ".\\" + name : name;
      const std::string command = archiver_row(state.config, type).extract_command + named;
      state.result_code = static_cast<int16_t>(run_command(state, command));
      if (state.result_code > 0)
        hold_upload(state, budget, "Embedded Archive Failed to Unpack. Moving File to Holding DIR",
                    "has an archive that won't unpack");
      if (!delete_inner_archive(name)) kept.insert(name);
      account(state, &budget);
      if (beyond(budget)) hold_beyond_bounds(state, budget);
    }
    if (!found) break;
  }
  end_budget(budget);
}
