// The verdict of one pass as JSON: what siftgate hands a caller through
// SGT_VERDICT and what sgtcheck writes with --json. One object, UTF-8, every
// field always present (null where a pass has nothing to say). The schema
// lives in dist/verdict.schema.json.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/verdict_words.h"

struct VerdictRecord {
  std::string verdict;                   // passed rejected infected not_allowed error not_run
  std::string reason;                    // stable code; empty = null (passed)
  std::string signature;                 // the scanner's name for its find; empty = null
  std::string path;                      // host path of the upload now; empty = null
  std::string name;                      // its name now; empty = null
  std::vector<std::string> description;  // the finished description, plain lines
  std::vector<std::string> report;       // the report lines as the reject listing got them
  int64_t files = -1;                    // -1 = null
  std::string newest;                    // MM/DD/YY; empty = null
  std::string oldest;
  std::string resolution;  // WIDTHxHEIGHTxCOLOURS; empty = null
  double seconds = 0;
  // Not in every record: the program that wrote it and the board's node
  // directory (host path), for log lines.
  std::string program;
  std::string node;
};

// The record as one JSON object and a line end. Texts must be UTF-8; bytes
// that are not are written as U+FFFD so that the output is always valid JSON.
// A path or name that is not UTF-8 (a host name is any bytes) also gets
// "path_bytes" / "name_bytes": its exact bytes in lower-case hexadecimal, so
// that a hook can open the file it names; the members are there only then.
std::string verdict_to_json(const VerdictRecord& record);

// Reads a record written by verdict_to_json (any JSON object with those
// members; unknown members are skipped; path_bytes and name_bytes, when
// there, give path and name their exact bytes). False on malformed JSON.
bool verdict_from_json(const std::string& text, VerdictRecord* record /* OUT */);

// JSON string literal of a UTF-8 text, quotes included.
std::string json_string(const std::string& text);

// The verdict word a reason's word gives ("passed" for none, "error" for a
// word not in the vocabulary).
const char* verdict_of_reason(const std::string& reason);
// Sets the record's verdict and reason words to the reason's.
void put_reason(VerdictRecord& record /* IN/OUT */, Reason reason);
// True when the record's verdict word is the verdict's.
bool record_is(const VerdictRecord& record, Verdict verdict);

// The log line of a pass: time, node directory, upload, the verdict in the
// operator's words (passed, held, infected, not allowed, scanner failed,
// refused), reason, the scanner's find, where the upload went and under which
// name, seconds. Fields are NAME=VALUE; a value with blanks, quotes or
// backslashes is quoted, control bytes escaped, so the line is one line.
std::string verdict_log_line(const VerdictRecord& record, const std::string& upload, int64_t wall_seconds);

// Writes the line where SGT_LOG says: "syslog" to the system log, anything
// else non-empty as a host file appended to; an empty setting writes nothing.
// False when the line could not be written.
bool write_verdict_log(const std::string& setting, const std::string& identity, const std::string& line);
