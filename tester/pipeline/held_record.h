// The record of a held upload: every pass that holds an upload in the holding
// or the virus holding directory leaves its verdict beside it, in a directory
// of SiftGate's own there (".siftgate", a name no DOS lister shows, since it
// is not an 8.3 name), so that sgtreview can list and act on held uploads
// without reading the reject listing.
#pragma once
#include <string>

#include "common/verdict_json.h"
#include "tester/run_state.h"

// The directory the records of a holding directory live in (host paths).
constexpr const char* HeldRecordDirectory = ".siftgate";

// The record's text: the verdict as verdict_to_json writes it, with one
// member more, "held", an object of what a review needs to put the upload
// back: upload_dir (host path), upload_name, held_name, held_in ("holding"
// or "virus"), device and inode of the held file (so that the record still
// finds it after a rename), time (seconds since the epoch) and updesc (the
// description in PCBoard's UPDESC layout, UTF-8).
struct HeldFacts {
  std::string upload_dir, upload_name, held_name, held_in, updesc;
  uint64_t device = 0, inode = 0;
  int64_t time = 0;
};
std::string held_record_json(const VerdictRecord& record, const HeldFacts& facts);

// Writes the record of the pass's held upload, written aside and renamed
// into place; does nothing when the pass held nothing. What cannot be
// written is told to the operator: the upload is held all the same.
void record_held_upload(const RunState& state);
