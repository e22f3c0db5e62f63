// SGTCHECK --sweep: one pass per file of whole trees (a board's file base, a
// collection of old CD-ROMs), as many at once as asked, with the results kept
// in a database so that a later sweep tests only what changed, duplicates
// found by what archives hold rather than how they are packed, and reports
// for the operator. --merge joins the databases of shards swept apart.
#pragma once
#include <string>
#include <vector>

// Each takes the words after the program's name, the mode's own word first,
// and returns the process's exit status.
int sweep_main(const std::vector<std::string>& words);
int merge_main(const std::vector<std::string>& words);
// One job's first half, run as a child of the sweep: writes the file's hash
// and the member-set hash of an archive (none for a file that is no archive).
int member_hash_main(const std::vector<std::string>& words);

// A single upload that passed, asked against a sweep's database (sgtcheck
// --db): the path of an earlier file with the same member set, or, when there
// is none, the upload put into the database as passed so that later uploads
// find it. scratch is a private directory to unpack in.
struct DuplicateCheck {
  bool checked = false;      // false: the database or the upload could not be read (error says why)
  std::string duplicate_of;  // empty: no duplicate
  std::string error;
};
DuplicateCheck check_upload_against_sweep_db(const std::string& db_path, const std::string& config_path,
                                             const std::string& upload, const std::string& scratch);
