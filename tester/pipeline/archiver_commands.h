// The archiver command table: for each archive type its directory (SGT.CFG
// lines 5, 9, 7) and the extract, add, test and delete command prefixes. Every
// prefix ends in one blank; callers append the archive path and file names.
#pragma once
#include <string>

#include "common/sgt_config.h"
#include "tester/run_state.h"

struct ArchiverCommands {
  std::string extract_command;
  std::string add_command;
  std::string test_command;
  std::string delete_command;
};

// The row of the table for type (1 ZIP, 2 ARJ, 3 LZH) with that type's
// directory in front of each prefix; all four empty for any other type.
ArchiverCommands archiver_row(const Config& config, int type);

// Sets the four command fields of the run state from the row of upload_type;
// for a type that is no archive leaves them as they were.
void select_archiver_commands(RunState& state /* IN/OUT */);
