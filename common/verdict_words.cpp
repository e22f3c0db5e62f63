// The one table of the outcome's words.
#include "common/verdict_words.h"

namespace {

constexpr ReasonRow Rows[] = {
    {Reason::None, Verdict::Passed, "", "passed", 0, false},
    {Reason::Damaged, Verdict::Rejected, "damaged", "held", 1, true},
    {Reason::UnpackLimits, Verdict::Rejected, "unpack_limits", "held", 1, true},
    {Reason::TooOld, Verdict::Rejected, "too_old", "held", 1, true},
    {Reason::GifResolution, Verdict::Rejected, "gif_resolution", "held", 1, true},
    {Reason::GifDamaged, Verdict::Rejected, "gif_damaged", "held", 1, true},
    {Reason::TeleDisk, Verdict::Rejected, "teledisk", "held", 1, true},
    {Reason::Virus, Verdict::Infected, "virus", "infected", 2, true},
    {Reason::ScannerFailed, Verdict::Error, "scanner_failed", "scanner failed", 4, true},
    // Whatever else it says, an upload that was not scanned is not known clean.
    {Reason::NotScanned, Verdict::Error, "not_scanned", "held", 4, true},
    {Reason::NotAllowed, Verdict::NotAllowed, "not_allowed", "not allowed", 3, true},
    {Reason::WorkDirectory, Verdict::Error, "work_directory", "held", 4, true},
    // Held untested, or left where it was when no holding directory is known yet.
    {Reason::Stopped, Verdict::Error, "stopped", "held", 4, true},
    {Reason::Vanished, Verdict::Error, "vanished", "held", 4, false},
    {Reason::Duplicate, Verdict::Rejected, "duplicate", "held", 5, true},
    {Reason::Config, Verdict::NotRun, "config", "refused", 78, false},
    {Reason::Usage, Verdict::NotRun, "usage", "refused", 64, false},
    {Reason::Missing, Verdict::NotRun, "missing", "refused", 4, false},
};

constexpr size_t RowCount = sizeof Rows / sizeof Rows[0];
static_assert(RowCount == static_cast<size_t>(Reason::Missing) + 1, "one row per reason");

constexpr bool rows_in_order() {
  for (size_t i = 0; i < RowCount; ++i)
    if (static_cast<size_t>(Rows[i].reason) != i) return false;
  return true;
}
static_assert(rows_in_order(), "the rows stand in the order of the reasons");

constexpr const char* VerdictWords[] = {"passed", "rejected", "infected", "not_allowed", "error", "not_run"};
static_assert(sizeof VerdictWords / sizeof VerdictWords[0] == static_cast<size_t>(Verdict::NotRun) + 1,
              "one word per verdict");

}  // namespace

const ReasonRow* reason_rows(size_t* count) {
  *count = RowCount;
  return Rows;
}

const ReasonRow& reason_row(Reason reason) { return Rows[static_cast<size_t>(reason)]; }

const char* verdict_word(Verdict verdict) { return VerdictWords[static_cast<size_t>(verdict)]; }

bool verdict_of_word(const std::string& word, Verdict* verdict) {
  for (size_t i = 0; i < sizeof VerdictWords / sizeof VerdictWords[0]; ++i)
    if (word == VerdictWords[i]) {
      *verdict = static_cast<Verdict>(i);
      return true;
    }
  return false;
}

bool reason_of_word(const std::string& word, Reason* reason) {
  for (const ReasonRow& row : Rows)
    if (word == row.word) {
      *reason = row.reason;
      return true;
    }
  return false;
}
