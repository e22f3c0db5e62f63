// The host terminal mirror of the displayed page: from the cells the adapter
// shows and the hardware cursor, the terminal bytes that bring a terminal
// showing the previous frame up to date. Nothing here talks to the host.
#pragma once
#include <array>
#include <cstdint>
#include <string>

constexpr int MirrorRows = 25;
constexpr int MirrorColumns = 80;

// What the adapter puts on the display.
struct MirrorFrame {
  const uint8_t* cells = nullptr;  // rows x columns of (character, attribute); nullptr: blank display
  bool monochrome = false;         // MDA attribute rules instead of colours
  int cursor_row = -1;             // 0-based; -1 when the cursor is hidden or off the display
  int cursor_column = -1;
  bool cursor_block = false;  // a cursor 4 or more scan lines tall (insert mode), else an underline
};

// What the terminal shows now, as far as the mirror has sent it.
struct MirrorState {
  bool valid = false;  // false: the terminal's content is unknown, send everything
  std::array<uint8_t, MirrorRows * MirrorColumns * 2> cells{};
  int cursor_row = -1;
  int cursor_column = -1;
  // The shape last sent; the terminal's own cursor counts as the underline,
  // so a program that never shows a tall cursor never changes it.
  bool cursor_block = false;
};

// The bytes (escape sequences and UTF-8 text) for the cells that changed since
// the state, and the cursor; the state becomes the frame. Empty when nothing
// changed.
std::string mirror_update(MirrorState& state, const MirrorFrame& frame);

// The frame as lines of text for the terminal's ordinary screen, when the
// program ends and the alternate screen is left: DOS leaves the last screen
// standing, so the operator still reads the final status and messages. Rows
// from the first to the last that is not blank, blanks at the end of each row
// dropped, each row ended by the attributes' reset and CR LF. Empty for a
// blank display.
std::string mirror_final_text(const MirrorFrame& frame);

// The SGR sequence for a PC attribute ("\e[0;...m").
std::string mirror_attribute_sequence(uint8_t attribute, bool monochrome);
