// The status screen and the two output operations that go to both audiences:
// the local screen through the ANSI renderer and the caller through the serial
// port.
//
// Three presentations, chosen by the caller's flags in the run state:
//   caller_ansi off                   plain lines: a banner, then one line per
//                                     function and status, nothing positioned
//   caller_ansi on,  caller_colour on  the framed screen in colour, sent to the
//                                     caller with its colour sequences
//   caller_ansi on,  caller_colour off the framed screen without colour: the
//                                     caller gets its plain characters and one
//                                     highlighted title
#pragma once
#include <string>

#include "tester/run_state.h"

// Sets normal_colour, failure_colour and the renderer's colour mode (7 with
// colour, 0 without) from caller_colour.
void set_colour_strings(RunState& state);

// The text to the local screen (renderer, at the screen's one text cursor) and
// the same bytes to the caller (send_to_caller). Nothing is appended.
void show_text(RunState& state, const std::string& text);
// The same followed by carriage return and line feed, on both screens.
void show_line(RunState& state, const std::string& text);

// Draws the screen once per pass in the presentation the flags choose: rows
// 1-18 the frame with its three field boxes, rows 19-24 the logo.
void draw_status_screen(RunState& state);

// The upload's name (upload_name, blanks at both ends removed) in the file
// field: row 8, centred over columns 10-21.
void show_file_name(RunState& state);
// What the pass is doing now, in the function field (row 8 from column 34);
// failure picks the failure colour.
void show_function_line(RunState& state, const std::string& text, bool failure);
// The outcome of the last step, in the status field (row 14 from column 9).
void show_status_line(RunState& state, const std::string& text, bool failure);
