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
// One job's second half, run as a child of the sweep: prints the member-set
// hash of an archive (empty for a file that is none).
int member_hash_main(const std::vector<std::string>& words);
