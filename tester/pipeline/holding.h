// Endings of a pass: the holding directories with the reject listing, the
// not-allowed ending, and finish_run, the one exit of every pass.
#pragma once
#include <cstdint>
#include <string>

#include "tester/pipeline/run_state.h"

// Moves the upload into the directory (copy, then delete the original only when
// the copy is complete: an upload is never lost) and appends its UPDESC text,
// with the size field filled in, and report_text to the reject listing. Empties
// report_text. Does nothing when test_file no longer exists.
void move_to_holding(RunState& state /* IN/OUT */, const std::string& directory);

// Stage 10: the upload's type is not allowed; it goes to holding_dir and the
// pass ends with PCBPASS.TXT.
[[noreturn]] void not_allowed_ending(RunState& state);

// Shows the message as a result line when it is longer than one character,
// erases the work directory (end_kind 1; never a drive root, and never one
// that holds the upload's directory or a holding directory), tidies both
// screens, closes the caller's port, writes PCBPASS.TXT or PCBFAIL.TXT in
// node_dir and ends the program with exit code 0.
[[noreturn]] void finish_run(RunState& state, const std::string& message);

// The upload's size as the 7-character field of a description's first line:
// decimal, right-aligned, blank-filled; of a longer number the last 7 digits.
std::string size_field_text(int32_t size);
// Overwrites columns 15 to 21 of the text with the size field, as far as the
// text reaches; a text shorter than 15 characters stays unchanged.
void put_size_field(std::string& text /* IN/OUT */, int32_t size);
// The result line finish_run shows for the message.
std::string result_line_text(const RunState& state, const std::string& message);

// Makes the drive of a path that starts with a drive letter the current drive;
// any other path leaves the current drive as it is.
void select_drive_of(const std::string& path);
