// Renders the displayed text page as terminal output: code page 437 glyphs as
// UTF-8, PC attributes as ANSI colours (or the MDA's underline, intensity and
// reverse rules on a monochrome adapter), only the cells that changed.
#include "platform/terminal_mirror.h"

#include "platform/codepage437.h"
#include "platform/video.h"

namespace {

constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t IntensityBit = 0x08;

void append_number(std::string& out, int n) { out += std::to_string(n); }

void move_to(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
}

}  // namespace

std::string mirror_attribute_sequence(uint8_t attribute, bool monochrome) {
  std::string out = "\x1b[0";
  const int fg = attribute & 0x07;
  const int bg = (attribute >> 4) & 0x07;
  if (monochrome) {
    // The MDA knows normal (fg 7 on bg 0), underline (fg 1), reverse (7 on 0
    // swapped, that is bg 7 with fg 0) and invisible (fg = bg = 0 or 7); the
    // intensity and blink bits apply to the foreground.
    if (bg == 7 && fg == 0) {
      out += ";7";
    } else if (fg == bg) {
      out += ";8";
    } else if (fg == 1) {
      out += ";4";
    }
    if (attribute & IntensityBit) out += ";1";
  } else {
    out += ';';
    append_number(out, (attribute & IntensityBit ? 90 : 30) + ansi_pc_colour(fg));
    out += ';';
    append_number(out, 40 + ansi_pc_colour(bg));
  }
  if (attribute & BlinkBit) out += ";5";
  out += 'm';
  return out;
}

std::string mirror_update(MirrorState& state, const MirrorFrame& frame) {
  std::string out;
  if (!state.valid) out += "\x1b[0m\x1b[2J";
  int at_row = -1, at_column = -1;  // where the terminal's cursor is after our text
  int current_attribute = -1;
  for (int row = 0; row < MirrorRows; ++row) {
    for (int column = 0; column < MirrorColumns; ++column) {
      const size_t i = size_t(row * MirrorColumns + column) * 2;
      const uint8_t character = frame.cells ? frame.cells[i] : 0x20;
      const uint8_t attribute = frame.cells ? frame.cells[i + 1] : 0x07;
      if (state.valid && state.cells[i] == character && state.cells[i + 1] == attribute) continue;
      state.cells[i] = character;
      state.cells[i + 1] = attribute;
      if (at_row != row || at_column != column) move_to(out, row, column);
      if (attribute != current_attribute) {
        out += mirror_attribute_sequence(attribute, frame.monochrome);
        current_attribute = attribute;
      }
      append_utf8(out, cp437_glyph(character));
      at_row = row;
      at_column = column + 1;
      // With autowrap off the terminal's cursor stays in the last column.
      if (at_column == MirrorColumns) at_column = -1;
    }
  }
  const bool text_sent = at_row >= 0 || !state.valid;
  const bool cursor_moved =
      frame.cursor_row != state.cursor_row || frame.cursor_column != state.cursor_column;
  if (frame.cursor_row >= 0 && frame.cursor_block != state.cursor_block) {
    // DECSCUSR: steady block or steady underline.
    out += frame.cursor_block ? "\x1b[2 q" : "\x1b[4 q";
    state.cursor_block = frame.cursor_block;
  }
  if (frame.cursor_row < 0) {
    if (cursor_moved || !state.valid) out += "\x1b[?25l";
  } else if (text_sent || cursor_moved) {
    move_to(out, frame.cursor_row, frame.cursor_column);
    if (state.cursor_row < 0 || !state.valid) out += "\x1b[?25h";
  }
  state.cursor_row = frame.cursor_row;
  state.cursor_column = frame.cursor_column;
  state.valid = true;
  return out;
}

std::string mirror_final_text(const MirrorFrame& frame) {
  if (!frame.cells) return "";
  auto blank_from = [&](int row) {  // first column from which the row is blank
    int end = MirrorColumns;
    while (end > 0) {
      const uint8_t character = frame.cells[(row * MirrorColumns + end - 1) * 2];
      if (character != ' ' && character != 0) break;
      --end;
    }
    return end;
  };
  int first = 0, last = MirrorRows - 1;
  while (first < MirrorRows && blank_from(first) == 0) ++first;
  while (last >= first && blank_from(last) == 0) --last;
  std::string out;
  for (int row = first; row <= last; ++row) {
    int current = -1;
    const int end = blank_from(row);
    for (int column = 0; column < end; ++column) {
      const uint8_t* cell = &frame.cells[(row * MirrorColumns + column) * 2];
      if (cell[1] != current) {
        current = cell[1];
        out += mirror_attribute_sequence(cell[1], frame.monochrome);
      }
      append_utf8(out, cp437_glyph(cell[0]));
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}
