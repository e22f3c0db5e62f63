// The status screen and the two output operations that go to both audiences:
// the local screen through the ANSI renderer and the caller through the serial
// port.
#pragma once
#include <string>

#include "tester/pipeline/run_state.h"

// Sets normal_colour, failure_colour and the renderer's colour mode from
// caller_colour.
void set_colour_strings(RunState& state);
// The text to the local screen (renderer) and to the caller (send_to_caller).
void show_text(RunState& state, const std::string& text);
// The same followed by carriage return and line feed.
void show_line(RunState& state, const std::string& text);
void draw_status_screen(RunState& state);
void show_file_name(RunState& state);
void show_function_line(RunState& state, const std::string& text, bool failure);
void show_status_line(RunState& state, const std::string& text, bool failure);
// The characters of a screen row, columns first..last (1-based), as shown.
std::string read_screen_text(int row, int first_column, int last_column);
