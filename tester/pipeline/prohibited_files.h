// The prohibited files of a pass: files named in the prohibited list are deleted from the
// work directory or the archive.
#pragma once
#include <string>
#include <vector>

#include "tester/run_state.h"

// Reads the list named by prohibited_list line by line; every line that,
// upper-cased, equals a name of file_list (the files lying directly in the
// work directory, the current directory) takes that file out of the upload:
// from the work directory when the conversion will rebuild the archive from
// it, else from the archive with the upload's delete command. Shows how many deletions
// succeeded. Never ends the pass.
StageEnd remove_prohibited_files(RunState& state);

// The lines of a list file's bytes, read block by block: a line ends with CR
// LF (a lone CR or LF ends one too); the last one needs no end. Lines are kept
// as they are, but one longer than a DOS name can be is cut to 13 characters,
// enough never to match.
struct ListReader {
  std::string line;       // the line being read
  bool after_cr = false;  // the last byte was a CR (an LF then ends nothing)
};
void read_list_bytes(ListReader& reader /* IN/OUT */, const char* data, size_t size,
                     std::vector<std::string>& lines /* OUT, appended */);
// At the end of the file: the last line, when it has no line end.
void end_list_bytes(ListReader& reader /* IN/OUT */, std::vector<std::string>& lines /* OUT, appended */);
// True when the list line names the file: the whole line, upper-cased, equals
// the name; no wildcards, no trimming.
bool prohibited_name_matches(const std::string& line, const std::string& name);
