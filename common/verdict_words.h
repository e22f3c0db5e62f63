// The vocabulary of a pass's outcome: what the verdict is and why, as values.
// The words a hook reads (the JSON verdict, the log line) and the exit status
// sgtcheck gives stand in one table, one row per reason; code works with the
// values and turns them into text only where JSON, a log or a screen is
// written.
#pragma once
#include <cstddef>
#include <string>

enum class Verdict {
  Passed,      // tested and passed
  Rejected,    // failed a test and held
  Infected,    // the scanner found something; held in the virus holding directory
  NotAllowed,  // a type the board does not take; held
  Error,       // a tool or the machine failed; held, not known clean
  NotRun,      // the pass did not run
};

enum class Reason {
  None,  // passed: nothing to say
  Damaged,
  UnpackLimits,
  TooOld,
  GifResolution,
  GifDamaged,
  TeleDisk,
  Virus,
  ScannerFailed,
  NotScanned,
  NotAllowed,
  WorkDirectory,
  Stopped,
  Vanished,
  Duplicate,  // sgtcheck --db: the same members as a file a sweep's database knows
  Config,
  Usage,
  Missing,
};

struct ReasonRow {
  Reason reason;
  Verdict verdict;
  const char* word;      // the JSON's "reason" (and the log's reason=); empty for None (null)
  const char* log_word;  // the log line's verdict= in the operator's words
  int status;            // sgtcheck's exit status (its CheckStatus)
  bool holds;            // the upload ends in a holding directory
};

// The table, one row per Reason in the enum's order.
const ReasonRow* reason_rows(size_t* count /* OUT */);
const ReasonRow& reason_row(Reason reason);

// The JSON word of a verdict.
const char* verdict_word(Verdict verdict);
// The value of a JSON word; false for a word not in the vocabulary.
bool verdict_of_word(const std::string& word, Verdict* verdict /* OUT */);
// The value of a reason's word ("" is None); false for a word not in it.
bool reason_of_word(const std::string& word, Reason* reason /* OUT */);

inline const char* reason_word(Reason reason) { return reason_row(reason).word; }
inline Verdict verdict_of(Reason reason) { return reason_row(reason).verdict; }
