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
//     the work directory's own file system had free when the stage began
//     (a mount on the work directory is what fills, not the drive root); each
//     archiver is given what is left of that as its own limit, so that no
//     single extraction can go past it.
// The stage keeps its own account of the work directory between listings:
// the archivers report what they placed (SGT_EXTRACT_REPORT, below), so the
// files budget is kept without walking the growing directory after every
// inner archive, and an inner archive a listing did not show is still
// unpacked. The work directory is listed once per pass (level of nesting);
// the stage ends only on a pass whose listing shows no archive and whose
// account knows of none left packed.
// An upload that reaches a bound, or whose inner archive the archiver could
// not unpack within them (or on a full work disk), is held as one the board
// could not unpack within its limits. One whose inner archive cannot be
// unpacked is held as well: its contents would otherwise go past the
// age, prohibited-file and virus checks unseen while the upload still holds
// them. An inner archive that cannot be deleted once unpacked is not unpacked
// again (it stays, packed, for the later stages).
#include "tester/pipeline/embedded_archives.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/archiver_commands.h"
#include "tester/pipeline/board_limits.h"
#include "tester/pipeline/holding.h"
#include "tester/pipeline/operator_notes.h"
#include "tester/pipeline/verdict.h"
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
// Where an archiver stand-in reports what one extraction placed in its
// target: a first line "ENTRIES n" (files and directories, the whole tree)
// and then the name of each entry placed in the target itself, one a line.
// A file in the node directory, which the pass owns; it is made anew by each
// extraction and removed once read.
const char* const ReportSetting = "SGT_EXTRACT_REPORT";
const char* const ReportName = "\\SGTPLACE.$$$";

// The files and directories below a directory and the bytes of its files,
// from the listings alone (no entry is examined beyond its directory's).
struct TreeMeasure {
  int64_t entries = 0;
  int64_t bytes = 0;
};

void measure_tree(const std::string& directory, int depth, TreeMeasure* measure) {
  if (depth > MaxTreeDepth) return;
  DosFindData found{};
  for (DosError e = dos_find_first_name(directory + "\\*.*",
                                        AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory, &found);
       e == dos_ok; e = dos_find_next(&found)) {
    const std::string name = found.name;
    if (name == "." || name == "..") continue;
    ++measure->entries;
    if (found.attributes & AttrDirectory)
      measure_tree(directory + "\\" + name, depth + 1, measure);
    else
      measure->bytes += found.size;
  }
}

TreeMeasure measure_tree(const std::string& directory) {
  TreeMeasure measure;
  measure_tree(directory, 0, &measure);
  return measure;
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
// space the work directory's file system has lost since the stage began (measured,
// so it is what the disk itself has given, whoever wrote it) and the files
// and directories the work directory has gained. The archivers' own
// settings are put back when the stage ends.
struct Budget {
  int64_t max_bytes = 0;
  int64_t max_files = 0;
  int64_t start_free = -1;
  int64_t start_files = 0;
  int64_t start_tree_bytes = -1;  // the work directory's files when first measured; -1 until then
  int64_t used_bytes = 0;
  int64_t used_files = 0;
  std::string saved_bytes, saved_files, saved_report;
  bool had_bytes = false, had_files = false, had_report = false;
  std::string report;  // DOS path of the archivers' report
};

void begin_budget(const RunState& state, Budget* b) {
  b->had_bytes = dos_get_environment(BytesSetting, &b->saved_bytes);
  b->had_files = dos_get_environment(FilesSetting, &b->saved_files);
  b->had_report = dos_get_environment(ReportSetting, &b->saved_report);
  b->report = state.config.node_dir + ReportName;
  dos_delete(b->report);
  dos_set_environment(ReportSetting, b->report);
  b->max_bytes = setting(BytesSetting, DefaultMaxBytes);
  b->max_files = setting(FilesSetting, DefaultMaxFiles);
  b->start_free = work_disk_free_bytes(state);
  if (b->start_free >= 0) b->max_bytes = std::min(b->max_bytes, b->start_free / 2);
  const TreeMeasure start = measure_tree(state.config.work_dir);
  b->start_files = start.entries;
  b->start_tree_bytes = start.bytes;
}

// What one extraction placed, as its archiver reported it.
struct Placed {
  int64_t entries = 0;
  std::vector<std::string> names;  // upper case, as DOS lists them
};

// Reads and removes the archivers' report; false when there is none (an
// archiver that does not report, or one that failed before it could) or it
// cannot be read whole.
bool read_report(const Budget& b, Placed* placed) {
  uint16_t handle = 0;
  if (dos_open(b.report, OpenRead, &handle) != dos_ok) return false;
  std::string text;
  char buffer[4096];
  uint16_t done = 0;
  bool ok = true;
  for (;;) {
    if (dos_read(handle, buffer, sizeof buffer, &done) != dos_ok) {
      ok = false;
      break;
    }
    if (done == 0) break;
    text.append(buffer, done);
  }
  dos_close(handle);
  dos_delete(b.report);
  if (!ok || text.rfind("ENTRIES ", 0) != 0) return false;
  size_t at = 8;
  int64_t entries = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (entries > (int64_t(1) << 40)) return false;
    entries = entries * 10 + (text[at] - '0');
  }
  if (text.compare(at, 2, "\r\n") != 0) return false;
  placed->entries = entries;
  for (at += 2; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;  // cut short: not the whole report
    placed->names.push_back(upper_case(text.substr(at, end - at)));
    at = end + 2;
  }
  return true;
}

// After an extraction: what the inner archives have unpacked so far. The
// files are those the archiver reported; without a report the work
// directory's tree is counted instead.
void account(const RunState& state, Budget* b, const Placed* placed) {
  const int64_t now_free = b->start_free >= 0 ? work_disk_free_bytes(state) : -1;
  b->used_bytes = now_free >= 0 ? std::max<int64_t>(0, b->start_free - now_free) : 0;
  // The disk's loss counts whatever else writes there meanwhile (another
  // node's pass, a build on a shared /tmp), so on a busy machine it can
  // look like a bomb (or leave the next archiver too little room). Once it
  // passes a quarter of the bound it is checked against what the work
  // directory itself gained, and the smaller of the two stands: an upload's
  // files count in both, another program's only in the first. (The bytes
  // are walked only then, so a pass far from the bound pays nothing.)
  if (b->used_bytes > b->max_bytes / 4 && b->start_tree_bytes >= 0)
    b->used_bytes = std::min(
        b->used_bytes, std::max<int64_t>(0, measure_tree(state.config.work_dir).bytes - b->start_tree_bytes));
  if (placed)
    b->used_files += placed->entries;
  else
    b->used_files =
        std::max<int64_t>(b->used_files, measure_tree(state.config.work_dir).entries - b->start_files);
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
  dos_set_environment(ReportSetting, b.had_report ? b.saved_report : "");
  dos_delete(b.report);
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

Ending hold_upload(RunState& state, const Budget& budget, const std::string& status,
                   const std::string& what) {
  end_budget(budget);
  return hold_failed_upload(state, status, what);
}

// A bound of this stage reached: the board's limit, not a fault of the
// caller's archive.
Ending hold_beyond_bounds(RunState& state, const Budget& budget, const std::string& why) {
  end_budget(budget);
  return hold_beyond_board_limits(state, why);
}

std::string budget_reason(const Budget& b) {
  return "its inner archives unpack to more than " + std::to_string(b.max_bytes) + " bytes or " +
         std::to_string(b.max_files) +
         " files in all (SGT_EXTRACT_MAX_BYTES, SGT_EXTRACT_MAX_FILES, and half the space the work "
         "directory's disk had free)";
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

StageEnd unpack_embedded_archives(RunState& state) {
  Budget budget;
  begin_budget(state, &budget);
  // Inner archives unpacked but still there: not unpacked again.
  std::set<std::string> kept;
  // Archives the account knows to lie in the work directory, packed: placed
  // there by an extraction of this pass, for the next one.
  std::set<std::string> placed_archives;
  int unpacking_passes = 0;
  int inner_archives = 0;
  for (;;) {
    show_function_line(state, "Checking for Embedded Archives", false);
    pause_ticks(18);
    list_work_directory(state);
    // This pass unpacks the archives of its listing and those the account
    // holds that the listing does not show (should a listing ever miss an
    // entry, the archive is still there to be unpacked).
    std::vector<std::string> names;
    std::set<std::string> listed;
    for (size_t i = 1; i < state.file_list.size(); ++i) {
      std::string& name = state.file_list[i];
      name = trim_right(name);
      if (embedded_type(name) != 0 && !kept.count(name) && listed.insert(name).second) names.push_back(name);
    }
    for (const std::string& name : placed_archives)
      if (!listed.count(name) && !kept.count(name) && file_exists(name) && listed.insert(name).second)
        names.push_back(name);
    placed_archives.clear();
    // Names of this pass still to be unpacked: an extraction that puts a file
    // over one of them would replace an archive nobody has looked into.
    std::set<std::string> waiting(names.begin(), names.end());
    bool found = false;
    for (const std::string& name : names) {
      const int type = embedded_type(name);
      waiting.erase(name);
      if (!found && ++unpacking_passes > MaxUnpackingPasses)
        return hold_beyond_bounds(
            state, budget,
            "it nests archives more than " + std::to_string(MaxUnpackingPasses) + " levels deep");
      found = true;
      if (++inner_archives > MaxInnerArchives)
        return hold_beyond_bounds(
            state, budget, "it holds more than " + std::to_string(MaxInnerArchives) + " inner archives");
      if (!pass_down_budget(budget)) return hold_beyond_bounds(state, budget, budget_reason(budget));
      show_status_line(state, "Embedded Archive Found", false);
      show_function_line(state, "Extracting Files From Embedded Archive", false);
      pause_ticks(18);
      // A name that begins with "-" would be read by the archiver as one of
      // its switches; ".\" in front makes it a name again.
      const std::string named = name[0] == '-' ? ".\\" + name : name;
      const std::string command = archiver_row(state.config, type).extract_command + named;
      state.result_code = static_cast<int16_t>(run_command(state, command));
      if (StageEnd stopped = end_if_stopped(state)) return stopped;
      if (!state.not_run_reason.empty()) return hold_beyond_bounds(state, budget, state.not_run_reason);
      if (state.result_code == BoardLimitResult)
        return hold_beyond_bounds(state, budget,
                                  extraction_limit_reason(state, "its inner archive " + name, true));
      if (state.result_code > 0) {
        note_verdict_reason(state, Reason::Damaged);
        return hold_upload(state, budget, "Embedded Archive Failed to Unpack. Moving File to Holding DIR",
                           "has an archive that won't unpack");
      }
      Placed placed;
      const bool reported = read_report(budget, &placed);
      std::string replaced;
      for (const std::string& put : placed.names) {
        if (waiting.count(put) && replaced.empty()) replaced = put;
        if (embedded_type(put) != 0) placed_archives.insert(put);
      }
      if (!replaced.empty()) {
        note_verdict_reason(state, Reason::Damaged);
        tell_operator(state.upload_name + " is held: its inner archive " + name + " put a file named " +
                      replaced +
                      " over the inner archive of that name before that one was unpacked, so what it held "
                      "would go unchecked (every archive itself unpacked)");
        return hold_upload(state, budget, "Embedded Archive Failed to Unpack. Moving File to Holding DIR",
                           "has an archive that won't unpack");
      }
      const bool deleted = delete_inner_archive(name);
      if (!deleted) kept.insert(name);
      // The archive itself, unless it came out of itself again, is gone.
      if (deleted) placed_archives.erase(name);
      account(state, &budget, reported ? &placed : nullptr);
      if (deleted && reported && budget.used_files > 0) --budget.used_files;
      if (beyond(budget)) return hold_beyond_bounds(state, budget, budget_reason(budget));
    }
    if (!found) break;
  }
  end_budget(budget);
  return std::nullopt;
}
