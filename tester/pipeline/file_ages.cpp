// File age constraints: every file the archive held is dated from its
// directory entry (the archivers keep the members' own dates on extraction),
// the files older than the configured month are counted, and an upload made
// mostly of old files is rejected.
#include "tester/pipeline/file_ages.h"

#include <algorithm>
#include <vector>

#include "common/text_helpers.h"
#include "common/timing.h"
#include "platform/dos_files.h"
#include "tester/callerio/serial.h"
#include "tester/callerio/status_screen.h"
#include "tester/pipeline/holding.h"
#include "tester/pipeline/verdict.h"

namespace {

const std::string ReportIndent(31, ' ');
constexpr uint16_t FileAttributes = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;
constexpr int16_t CountLimit = 32767;

struct DirectoryListing {
  std::vector<std::string> files;  // names, directory order
  std::vector<uint16_t> dates;     // DOS date words of those files
  std::vector<std::string> subdirectories;
};

// One directory read whole before anything below it is searched, so that only
// one search is open at a time however deep the tree goes.
DirectoryListing list_directory(const std::string& prefix) {
  DirectoryListing listing;
  DosFindData found{};
  DosError e = dos_find_first(prefix + "*.*", FileAttributes | AttrDirectory, &found);
  for (; e == dos_ok; e = dos_find_next(&found)) {
    const std::string name = found.name;
    if ((found.attributes & AttrDirectory) != 0) {
      if (name != "." && name != "..") listing.subdirectories.push_back(name);
    } else {
      listing.files.push_back(name);
      listing.dates.push_back(found.date);
    }
  }
  return listing;
}

int16_t narrow_count(int64_t count) { return int16_t(std::min<int64_t>(count, CountLimit)); }

Ending reject_old_upload(RunState& state) {
  note_verdict_reason(state, Reason::TooOld);
  send_to_caller(state, "\a\a");
  show_status_line(state, "(" + state.upload_name + ") has failed age Constraints!", true);
  pause_ticks(36);
  state.report_text = ReportIndent + "| (" + state.upload_name + ") has failed age restraints!";
  // This report has always spelt it with a small "by"; boards' tools may look for it.
  state.report_text += uploaded_by_line(state, "| Uploaded by:");
  move_to_holding(state, state.config.holding_dir);
  state.end_kind = EndRan;
  state.failed = true;
  return finish_run(state, " ");
}

}  // namespace

int32_t month_number(uint16_t dos_date) {
  const int32_t year = 1980 + (dos_date >> 9);
  const int32_t month = (dos_date >> 5) & 0x0F;
  return year * 365 + month * 30;
}

int32_t day_number(uint16_t dos_date) { return month_number(dos_date) + (dos_date & 0x1F); }

std::string date_text(uint16_t dos_date) {
  const int year = 1980 + (dos_date >> 9);
  const int month = (dos_date >> 5) & 0x0F;
  const int day = dos_date & 0x1F;
  char text[9];
  text[0] = char('0' + month / 10 % 10);
  text[1] = char('0' + month % 10);
  text[2] = '/';
  text[3] = char('0' + day / 10);
  text[4] = char('0' + day % 10);
  text[5] = '/';
  text[6] = char('0' + year / 10 % 10);
  text[7] = char('0' + year % 10);
  text[8] = 0;
  return text;
}

bool date_file(RunState& state, uint16_t dos_date) {
  const bool overage = month_number(dos_date) < state.config.oldest_day_number;
  if (overage && state.overage_count < CountLimit) ++state.overage_count;
  const int32_t day = day_number(dos_date);
  if (day < state.oldest_file_day) {
    state.oldest_file_day = day;
    state.oldest_file_text = date_text(dos_date);
  }
  if (day > state.newest_file_day) {
    state.newest_file_day = day;
    state.newest_file_text = date_text(dos_date);
  }
  return overage;
}

bool too_many_old_files(int64_t overage, int64_t total, int32_t allowed_percent) {
  const int64_t percent = total > 0 ? overage * 100 / total : 0;
  return percent > allowed_percent;
}

StageEnd check_file_ages(RunState& state) {
  show_status_line(state, "Checking Files for Age Constraints", false);
  // The walk lists the work directory itself rather than trusting a list
  // made earlier: its top level is what the embedded-archive stage left
  // there, and every level below it is dated and counted too. Counts are kept
  // wide for the verdict; the run state's 16-bit fields stop at 32767 rather
  // than turning negative for an archive of very many files.
  int64_t total = 0, overage = 0;
  std::vector<std::string> pending = {""};  // directory prefixes still to walk, the next one last
  while (!pending.empty()) {
    const std::string prefix = pending.back();
    pending.pop_back();
    const DirectoryListing listing = list_directory(prefix);
    for (size_t i = 0; i < listing.files.size(); ++i) {
      ++total;
      // The description taken from the archive's top level is the board's
      // text now, not one of the caller's files: counted, never dated.
      if (prefix.empty() && listing.files[i] == state.imported_description) continue;
      if (date_file(state, listing.dates[i])) ++overage;
    }
    for (auto s = listing.subdirectories.rbegin(); s != listing.subdirectories.rend(); ++s)
      pending.push_back(prefix + *s + "\\");
  }
  state.file_count = narrow_count(total);
  if (too_many_old_files(overage, total, state.config.overage_value)) return reject_old_upload(state);
  return std::nullopt;
}
