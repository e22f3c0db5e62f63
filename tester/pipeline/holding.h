// Endings of a pass: the holding directories with the reject listing, the
// not-allowed ending, and finish_run, the one end of every pass, which makes
// the Ending each of them returns.
#pragma once
#include <cstdint>
#include <string>

#include "tester/run_state.h"

// Moves the upload into the directory (copy, then delete the original only when
// the copy is complete: an upload is never lost; a file held there already
// is never written over, the upload then takes a free name NAME~N.EXT and
// the report says so; a failed move is told on standard error) and appends its UPDESC text,
// with the size field filled in, and report_text to the reject listing. Empties
// report_text. Does nothing when test_file no longer exists.
void move_to_holding(RunState& state /* IN/OUT */, const std::string& directory);

// The upload's type is not allowed; it goes to holding_dir and the
// pass ends with PCBPASS.TXT.
Ending not_allowed_ending(RunState& state);

// The line a rejection report ends with when uploaded_by_flag is set: CR LF,
// 31 blanks, the label and caller_name; empty when it is not set.
// The text as report lines of the reject listing: 31 blanks, "| " and the
// text, broken at blanks onto further such lines so that none is longer
// than 80 columns; joined by CR LF, the last without.
std::string report_lines(const std::string& text);

std::string uploaded_by_line(const RunState& state, const std::string& label = "| Uploaded By:");

// A failed upload: the status line (failure colour), a report whose first
// line is 31 blanks, "| (", upload_name, ") " and what (broken onto further
// lines by report_lines where it would pass 80 columns), and whose last is
// "| and has been moved to the holding directory." (and "| Uploaded By:"
// when the flag is set), the holding directory and PCBFAIL.TXT.
Ending hold_failed_upload(RunState& state, const std::string& status, const std::string& what);

// The ending of a pass that the host asked to stop (machine_stop_requested):
// the upload is held untested (or, with no holding directory configured yet,
// left where it was), the work directory emptied, PCBFAIL.TXT written.
Ending stopped_ending(RunState& state);
// After an outside program (run_command): the stopped ending when the host
// asked the pass to stop; the board's limit when the program was refused
// because it lies where uploads do (state.refused_program); nothing
// otherwise.
StageEnd end_if_stopped(RunState& state);

// The ending for a work directory that could not be used: nothing is
// extracted or run, the upload is held in the holding directory with a
// report that says why, the reason goes to standard error, and the pass ends
// with PCBFAIL.TXT.
Ending unusable_work_directory_ending(RunState& state /* IN/OUT */);

// Shows the message as a result line when it is longer than one character,
// empties the work directory (EndRan, when the pass entered it), tidies
// both screens, closes the caller's port, writes PCBPASS.TXT or PCBFAIL.TXT
// in node_dir (and deletes the other one), forms the pass's outcome, keeps
// the record of a held upload and publishes the verdict, and returns the
// ending. What cannot be written or deleted is told on standard error.
Ending finish_run(RunState& state, const std::string& message);

// The upload's size as the 7-character field of a description's first line:
// decimal, right-aligned, blank-filled; of a longer number the last 7 digits.
std::string size_field_text(int32_t size);
// Overwrites columns 15 to 21 of the text with the size field, as far as the
// text reaches; a text shorter than 15 characters stays unchanged.
void put_size_field(std::string& text /* IN/OUT */, int32_t size);
// The result line finish_run shows for the message.
std::string result_line_text(const RunState& state, const std::string& message);
