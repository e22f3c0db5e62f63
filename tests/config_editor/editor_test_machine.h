// The machine the editor tests run on: SGT_TIMER=fast, drive C: a fresh
// temporary host directory, the tone log in a host file; keys are put into
// the type-ahead before the code under test waits for them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config_editor/editor_session.h"
#include "tests/support/host_tree.h"  // read_host_file

// Starts (or restarts) the machine with the adapter of SGT_VIDEO (colour, mono,
// hercules); the screen is cleared, the type-ahead and the tone log empty,
// drive C: current at its root.
void start_editor_machine(const char* video = "colour");

const std::filesystem::path& drive_c();
std::filesystem::path write_c_file(const std::string& relative, const std::string& bytes);

// Key codes as the editor gives them (a character, or minus a scan code) put
// into the type-ahead (at most 15).
void type_keys(const std::vector<int>& codes);
// Text typed as characters.
std::vector<int> typed(const std::string& text);

// The tones sounded since the machine started, as (frequency, ticks).
std::vector<std::pair<int, int>> tones();

// Cells of the displayed page (1-based).
uint8_t screen_char(int row, int column);
uint8_t screen_attribute(int row, int column);
std::string screen_text(int row, int column, int length);
void fill_screen(uint8_t character, uint8_t attribute);

// A session with the colour scheme and the help text given.
EditorSession test_session(const std::string& help_text = "");
