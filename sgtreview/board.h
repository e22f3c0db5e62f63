// sgtreview's view of a board: the held uploads of its holding directories,
// each with its record (or, held before records were kept, its reject
// listing entry), and the actions on them. Both faces (the terminal and the
// web page) call these, so they say the same words and give the same
// statuses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/held_record.h"
#include "common/sgt_config.h"
#include "common/verdict_json.h"
#include "sgtreview/review.h"

// Exit statuses; a re-test gives sgtcheck's (0 passed ... 4 error).
enum ReviewStatus : int {
  ReviewDone = 0,
  ReviewRefused = 1,  // the action is not allowed on this entry (as it stands)
  ReviewUsage = 64,
  ReviewNoEntry = 66,  // no such entry (any more)
  ReviewFailed = 70,   // the action was allowed but the host failed it
  ReviewTaken = 73,    // the name in the upload directory is taken
  ReviewBusy = 75,     // another sysop is acting on the entry
  ReviewConfig = 78,
};

struct ReviewSetup {
  std::string config_path;  // host path of SGT.CFG
  Config config;
  std::string holding, virus, listing;  // host paths; empty when not configured
  std::string drive_table;              // the board's SGT_DRIVES, as the PC has it
  std::string sgtcheck;                 // the program a re-test runs
  std::string upload_dir;               // --upload-dir: for entries that do not name theirs
  std::string dir_file;                 // --dir-file: a DIR listing a release appends to
  std::string log;                      // SGT_LOG
  std::string sysop;                    // who acts, for the log
};

// Reads SGT.CFG and resolves its directories through SGT_DRIVES (the PC must
// be started). False with *why when the configuration cannot be used.
bool load_review_setup(const std::string& config_path, ReviewSetup* setup /* OUT */,
                       std::string* why /* OUT */);

struct HeldEntry {
  std::string id;
  char where = 'h';  // 'h' holding, 'v' virus holding
  std::string held_name, host_path;
  uint64_t size = 0, device = 0, inode = 0;
  int64_t modified = 0;
  bool has_record = false;
  VerdictRecord record;
  HeldFacts facts;
  bool has_listing = false;
  ListingEntry listing;
  bool has_retest = false;
  VerdictRecord retest;  // the last re-test of this very file
  bool legacy() const { return !has_record; }
  // The verdict and reason to show: the record's, or for an entry without
  // one, "infected" in the virus holding directory and "held" elsewhere.
  std::string verdict() const;
  std::string reason() const;
  bool infected() const;
};

// Every regular file in the holding directories (links, directories and dot
// names left out), in name order, holding directory first.
std::vector<HeldEntry> list_held(const ReviewSetup& setup);
// The entry of that id in a listing made now. False when there is none.
bool find_held(const ReviewSetup& setup, const std::string& id, HeldEntry* entry /* OUT */);

struct ActionOutcome {
  int status = ReviewDone;
  std::string message;    // one line, UTF-8, the same on both faces
  VerdictRecord verdict;  // a re-test's
};

// A pass over a private copy under the current SGT.CFG and signatures, with
// private holding directories and reject listing: nothing of the board's is
// moved or written but the re-test's record beside the entry.
ActionOutcome retest_held(const ReviewSetup& setup, const std::string& id);
// Back into the upload directory under its name, never over a file there;
// only after a re-test of this file that passed, or with force and a reason
// (an infected upload only with force).
ActionOutcome release_held(const ReviewSetup& setup, const std::string& id, bool force,
                           const std::string& reason);
// Removes the held upload (a reason is needed).
ActionOutcome delete_held(const ReviewSetup& setup, const std::string& id, const std::string& reason);

// The archive's listing through the real archiver (unzip, arj, lha), by the
// file's own signature; empty when it is no archive of those.
std::string archive_listing(const HeldEntry& entry);
// The description as plain UTF-8 lines (the record's, else the listing's).
std::vector<std::string> description_of(const HeldEntry& entry);
// The report, under the name the upload is held under now (sgtcheck gives a
// long name back after the pass that wrote the record under its alias).
std::vector<std::string> report_of(const HeldEntry& entry);
// The name the upload goes back under: the one it was uploaded as, unless it
// was renamed since the record was written.
std::string uploaded_name(const HeldEntry& entry);
