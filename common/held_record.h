// The record of a held upload: every pass that holds an upload in the holding
// or the virus holding directory leaves its verdict beside it, in a directory
// of SiftGate's own there (".siftgate", a name no DOS lister shows, since it
// is not an 8.3 name), so that sgtreview lists and acts on held uploads
// without guessing from the reject listing. siftgate writes it, sgtreview
// reads it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/verdict_json.h"

// The directory the records of a holding directory live in, and the ending
// of a record's name (the held name and this).
constexpr const char* HeldRecordDirectory = ".siftgate";
constexpr const char* HeldRecordEnding = ".json";

// What a record says beyond the verdict: where the upload came from and how
// to find it again. upload_dir is a host path, names are UTF-8; device and
// inode are the held file's, so that the record still finds it after a
// rename; time is seconds since the epoch; updesc is the description in
// PCBoard's UPDESC layout (UTF-8, CR LF kept). Device and inode are written
// as strings of digits: 64-bit numbers that a reader of JSON numbers as
// doubles would round.
// screen is the status screen as the pass left it, 25 rows of 80 characters
// (code page 437 as UTF-8, the font's pictures for control codes), and
// screen_attributes its cells' attributes, a row of 160 hexadecimal digits
// each (as SGT_SCREEN_DUMP writes them).
struct HeldFacts {
  std::string upload_dir, upload_name, held_name, held_in, updesc;
  uint64_t device = 0, inode = 0;
  int64_t time = 0;
  std::vector<std::string> screen, screen_attributes;
};

// The record's text: the verdict as verdict_to_json writes it, with one
// member more, "held", an object of the facts.
std::string held_record_json(const VerdictRecord& record, const HeldFacts& facts);

// Reads a record: the verdict and its "held" member (missing members stay
// empty). False when the text is not one JSON object, is nested deeper than
// 32, or is no verdict.
bool parse_held_record(std::string_view text, VerdictRecord* record /* OUT */, HeldFacts* facts /* OUT */);
