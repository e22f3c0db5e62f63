// The local ANSI renderer: a small ANSI interpreter that writes cells straight
// into text video memory (no BIOS or DOS call per character) inside its own
// window, and moves the visible cursor through the CRT controller's cursor
// location registers.
//
// Invariant: while a window is set, the cursor lies inside it and every cell
// of the window lies inside video memory, so the drawing code indexes video
// memory without further checks.
#include "tester/callerio/renderer.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bios_data.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/video.h"

namespace {

constexpr uint8_t Bell = 0x07;
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Tab = 0x09;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t FormFeed = 0x0C;
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t Escape = 0x1B;
constexpr uint8_t Blank = 0x20;

constexpr uint8_t MonochromeMode = 7;  // BIOS video mode of the MDA: memory at B000h

// CRT controller (index port from the BIOS data area, data port one above).
constexpr uint8_t CrtcCursorLocationHigh = 0x0E;
constexpr uint8_t CrtcCursorLocationLow = 0x0F;

// Attribute byte: bits 0-3 foreground (bit 3 bright), 4-6 background, 7 blink.
constexpr uint8_t AttributeForeground = 0x0F;
constexpr uint8_t AttributeForegroundColour = 0x07;
constexpr uint8_t AttributeBright = 0x08;
constexpr uint8_t AttributeBackground = 0x70;
constexpr uint8_t AttributeBlink = 0x80;
constexpr uint8_t NoBrightnessAdded = 0xFF;
constexpr uint8_t BrightnessAdded = 0xF7;  // strips the bright bit that the clash rule set

// Screen geometry for a data area that does not keep it: adapters before the
// EGA leave the last-row byte at 0 (their text modes all have 25 rows), and a
// data area with no column count has not had a mode set; both are taken as the
// 80 x 25 screen that every PC text adapter starts in.
constexpr int StandardColumns = 80;
constexpr int StandardLastRow = 24;

constexpr size_t ParameterCount = 10;
constexpr size_t PendingLimit = 32;

enum ParserState : uint8_t {
  ParserText = 0,
  ParserAfterEscape = 1,
  ParserControlSequence = 2,
};

// The characters that are not simply drawn in plain-text state.
constexpr std::array<bool, 256> make_control_table() {
  std::array<bool, 256> table{};
  for (uint8_t c : {Bell, Backspace, Tab, LineFeed, FormFeed, CarriageReturn, Escape}) table[c] = true;
  return table;
}
constexpr std::array<bool, 256> IsControl = make_control_table();

// Renderer state. Positions are zero-based and absolute on the screen.
struct RendererState {
  std::array<uint8_t, ParameterCount> parameters{};  // of the sequence being read; 1 when it starts
  size_t parameter_position = 0;                     // next free element of parameters
  uint8_t current_parameter = 0;                     // value being accumulated
  bool digit_seen = false;                           // current_parameter has at least one digit
  ParserState parser_state = ParserText;
  // The start of a control sequence (from its ESC) that the end of a text cut
  // off, kept unread until the next text; the parser stays in plain-text state
  // meanwhile. Longer ones go through the parser's states.
  std::array<uint8_t, PendingLimit> pending{};
  size_t pending_length = 0;

  int column = 0, row = 0;                       // cursor
  int left = 0, top = 0, right = 0, bottom = 0;  // window, inclusive
  int width = 0, height = 0;
  int saved_column = 0, saved_row = 0;  // for "s" and "u"
  bool window_set = false;              // false until a window fits the screen and memory

  uint16_t crt_port = 0;  // CRT controller index port; 0 = none known
  uint16_t video_segment = ColourVideoSegment;
  uint8_t* video = nullptr;              // start of video memory at video_segment
  int page_offset = 0;                   // byte offset of the window's page
  int row_length = StandardColumns * 2;  // bytes per screen row
  int last_column = StandardColumns - 1, last_row = StandardLastRow;  // screen limits

  uint8_t attribute = 0x07;           // of the next character
  uint8_t default_attribute = 0x07;   // restored by SGR 0 and form feed
  uint8_t default_foreground = 0x07;  // default_attribute AND 07h
  uint8_t default_background = 0x00;  // default_attribute AND 70h
  uint8_t brightness_mask = NoBrightnessAdded;
  uint8_t colour_mode = ColourModeHonourSgr;
  bool hardware_cursor = true;  // the visible cursor follows every change
  bool cursor_moved = false;    // the CRT registers are behind the cursor
};

RendererState r;

inline uint8_t* cell_at(int column, int row) {
  return r.video + r.page_offset + row * r.row_length + column * 2;
}

// Writes the cursor cell's offset, in characters, to the CRT controller. The
// BIOS's cursor variables are left alone: the status screen keeps them and the
// renderer's cursor together itself.
void update_hardware_cursor() {
  r.cursor_moved = false;
  if (!r.hardware_cursor || r.crt_port == 0) return;
  const int offset = (r.page_offset + r.row * r.row_length + r.column * 2) / 2;
  // Index and value in one word each, as a PC program writes them.
  port_out_word(r.crt_port, static_cast<uint16_t>(CrtcCursorLocationHigh | (offset & 0xFF00)));
  port_out_word(r.crt_port, static_cast<uint16_t>(CrtcCursorLocationLow | (offset & 0xFF) << 8));
}

void fill_cells(uint8_t* cell, int count, uint8_t attribute) {
#if defined(__SSE2__)
  // Eight cells per store; a count of eight or more ends with one store that
  // overlaps the one before, rather than a loop over the last few cells.
  if (count >= 8) {
    const __m128i blanks = _mm_set1_epi16(static_cast<short>(Blank | attribute << 8));
    uint8_t* const last = cell + 2 * (count - 8);
    for (uint8_t* at = cell; at < last; at += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(at), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), blanks);
    return;
  }
#endif
  for (int i = 0; i < count; ++i) {
    cell[2 * i] = Blank;
    cell[2 * i + 1] = attribute;
  }
}

void clear_window(uint8_t attribute) {
  for (int y = r.top; y <= r.bottom; ++y) fill_cells(cell_at(r.left, y), r.width, attribute);
  r.column = r.left;
  r.row = r.top;
  r.cursor_moved = true;
}

// Moves the window's rows up by one and blanks the new bottom row in the
// current attribute. Only the window's own cells are touched.
void scroll_window_up() {
  const int bytes = r.width * 2;
  if (r.width == r.last_column + 1) {
    // Whole rows: the window's rows are one contiguous block.
    std::memmove(cell_at(0, r.top), cell_at(0, r.top + 1), size_t(r.height - 1) * r.row_length);
  } else {
    for (int y = r.top; y < r.bottom; ++y) std::memcpy(cell_at(r.left, y), cell_at(r.left, y + 1), bytes);
  }
  fill_cells(cell_at(r.left, r.bottom), r.width, r.attribute);
}

void line_feed() {
  if (r.row < r.bottom)
    ++r.row;
  else
    scroll_window_up();
  r.cursor_moved = true;
}

// Colour-mode rules 1 and 2, then the result becomes the current attribute.
void take_attribute(uint8_t attribute) {
  r.brightness_mask = NoBrightnessAdded;
  if (r.colour_mode & ColourModeDefaultColours) {
    if ((attribute & AttributeForeground) == 0x07)
      attribute = static_cast<uint8_t>((attribute & ~AttributeForeground) | r.default_foreground);
    if ((attribute & AttributeBackground) == 0)
      attribute = static_cast<uint8_t>(attribute | r.default_background);
  }
  if (r.colour_mode & ColourModeBrightenClash) {
    if (((attribute & AttributeBackground) >> 4) == (attribute & AttributeForeground)) {
      attribute |= AttributeBright;
      r.brightness_mask = BrightnessAdded;
    }
  }
  r.attribute = attribute;
}

// What each parameter of "m" other than 0 does to the attribute: the bits it
// keeps and the bits it sets (parameters without a meaning keep everything).
// Applied by table rather than by a chain of tests, which art full of colour
// changes would mispredict at every parameter.
struct RenditionTable {
  std::array<uint8_t, 256> keep{};
  std::array<uint8_t, 256> set{};
};
constexpr RenditionTable make_rendition_table() {
  RenditionTable t{};
  for (int p = 0; p < 256; ++p) t.keep[size_t(p)] = 0xFF;
  t.set[1] = AttributeBright;
  t.set[5] = AttributeBlink;
  for (int colour = 0; colour < 8; ++colour) {
    t.keep[size_t(30 + colour)] = uint8_t(~AttributeForegroundColour);
    t.set[size_t(30 + colour)] = uint8_t(ansi_pc_colour(colour));
    t.keep[size_t(40 + colour)] = uint8_t(~AttributeBackground);
    t.set[size_t(40 + colour)] = uint8_t(ansi_pc_colour(colour) << 4);
  }
  return t;
}
constexpr RenditionTable Rendition = make_rendition_table();

void select_graphic_rendition(const uint8_t* parameters, size_t count) {
  if (!(r.colour_mode & ColourModeHonourSgr)) return;
  uint8_t attribute = r.attribute & r.brightness_mask;
  const uint8_t default_attribute = r.default_attribute;
  if (count == 0) attribute = default_attribute;  // no parameters count as a single 0
  for (size_t i = 0; i < count; ++i) {
    const uint8_t p = parameters[i];
    const uint8_t changed = static_cast<uint8_t>((attribute & Rendition.keep[p]) | Rendition.set[p]);
    // Chosen by mask, not by a test: resets come among colours at random.
    const uint8_t reset = static_cast<uint8_t>(0 - (p == 0));
    attribute = static_cast<uint8_t>((changed & ~reset) | (default_attribute & reset));
  }
  take_attribute(attribute);
}

// Ends the parameter being read: stored when it has a digit and there is room.
// An empty parameter is not stored, so the next number takes its place.
void end_parameter() {
  if (r.digit_seen && r.parameter_position < ParameterCount)
    r.parameters[r.parameter_position++] = r.current_parameter;
  r.current_parameter = 0;
  r.digit_seen = false;
}

// The first parameter of a cursor movement: 0 or missing counts as 1.
inline int movement_count(const uint8_t* parameters, size_t index) {
  const uint8_t p = parameters[index];  // unstored elements still hold 1
  return p == 0 ? 1 : p;
}

// A final character of a control sequence, with the parameters stored for it
// (the first two elements hold 1 when not stored). Returns false when the
// character is not one, so that the caller shows it as text.
bool finish_sequence(uint8_t c, const uint8_t* parameters, size_t count) {
  switch (c) {
    case 'H':
    case 'f': {
      const int row = r.top + movement_count(parameters, 0) - 1;
      const int column = r.left + movement_count(parameters, 1) - 1;
      r.row = row > r.bottom ? r.bottom : row;
      r.column = column > r.right ? r.right : column;
      break;
    }
    case 'A': {
      const int row = r.row - movement_count(parameters, 0);
      r.row = row < r.top ? r.top : row;
      break;
    }
    case 'B': {
      const int row = r.row + movement_count(parameters, 0);
      r.row = row > r.bottom ? r.bottom : row;
      break;
    }
    case 'C': {
      const int column = r.column + movement_count(parameters, 0);
      r.column = column > r.right ? r.right : column;
      break;
    }
    case 'D': {
      const int column = r.column - movement_count(parameters, 0);
      r.column = column < r.left ? r.left : column;
      break;
    }
    case 's':
      r.saved_column = r.column;
      r.saved_row = r.row;
      return true;
    case 'u':
      r.column = r.saved_column;
      r.row = r.saved_row;
      break;
    case 'J':
      clear_window(r.attribute);
      return true;
    case 'K':
      fill_cells(cell_at(r.column, r.row), r.right - r.column + 1, r.attribute);
      return true;
    case 'm':
      select_graphic_rendition(parameters, count);
      return true;
    default:
      return false;
  }
  r.cursor_moved = true;
  return true;
}

// One character in plain-text state that is not simply drawn.
void control_character(uint8_t c) {
  switch (c) {
    case Bell:
      break;
    case Backspace:
      if (r.column > r.left) --r.column;
      r.cursor_moved = true;
      break;
    case Tab: {
      const int column = (r.column / 8 + 1) * 8;
      r.column = column > r.right ? r.right : column;
      r.cursor_moved = true;
      break;
    }
    case LineFeed:
      line_feed();
      break;
    case FormFeed:
      // The default attribute carries no brightness of the clash rule.
      r.attribute = r.default_attribute;
      r.brightness_mask = NoBrightnessAdded;
      clear_window(r.attribute);
      break;
    case CarriageReturn:
      r.column = r.left;
      r.cursor_moved = true;
      break;
    case Escape:
      r.parser_state = ParserAfterEscape;
      break;
  }
}

#if defined(__SSE2__)
// Sixteen characters at a time: a bit for each one that is a control
// character (07h-0Dh but 0Bh, and ESC).
inline uint32_t control_bits(__m128i v) {
  const __m128i from_bell = _mm_sub_epi8(v, _mm_set1_epi8(Bell));
  const __m128i low =
      _mm_cmpeq_epi8(_mm_min_epu8(from_bell, _mm_set1_epi8(CarriageReturn - Bell)), from_bell);
  const __m128i vertical_tab = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0B));
  const __m128i escape = _mm_cmpeq_epi8(v, _mm_set1_epi8(Escape));
  return uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(vertical_tab, low), escape)));
}

// The sixteen characters of v with the attribute bytes of attributes as 32
// bytes of cells, stored at out where the select masks (of the 32) are set;
// the other bytes keep what video memory holds.
inline void store_cells(__m128i* out, __m128i v, __m128i attributes, __m128i select_low,
                        __m128i select_high) {
  const __m128i low = _mm_unpacklo_epi8(v, attributes);
  const __m128i high = _mm_unpackhi_epi8(v, attributes);
  _mm_storeu_si128(
      out, _mm_or_si128(_mm_and_si128(select_low, low), _mm_andnot_si128(select_low, _mm_loadu_si128(out))));
  _mm_storeu_si128(out + 1, _mm_or_si128(_mm_and_si128(select_high, high),
                                         _mm_andnot_si128(select_high, _mm_loadu_si128(out + 1))));
}

// 32 bytes of FFh then 32 of 00h: loaded at 32 - 2n, the first 2n bytes
// (n cells) are selected.
alignas(16) constexpr std::array<uint8_t, 64> CellSelect = [] {
  std::array<uint8_t, 64> t{};
  for (size_t i = 0; i < 32; ++i) t[i] = 0xFF;
  return t;
}();
#endif

// Draws characters from text on until the end, a control character or the
// window's right edge; past the edge the cursor goes to the next row's left
// column (scrolling at the bottom). Returns the first character not drawn.
// start is where the whole text begins.
const uint8_t* draw_run(const uint8_t* start, const uint8_t* text, const uint8_t* end) {
  uint8_t* cell = cell_at(r.column, r.row);
  const uint8_t attribute = r.attribute;
  size_t room = size_t(r.right - r.column + 1);
  const uint8_t* p = text;
#if defined(__SSE2__)
  // Runs of art are drawn sixteen cells per step, the characters and the
  // attribute interleaved into cells. A step that ends early (at a control
  // character or the window's edge) merges its cells with what video memory
  // holds, so that cells after the run keep their contents; the step reads
  // and writes only inside video memory and inside the text.
  const uint8_t* const video_end = r.video + VideoMemorySize;
  const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
  while (end - p >= 16 && video_end - cell >= 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const uint32_t edge = room < 16 ? ~0u << room : ~0u << 16;
    const unsigned n = unsigned(__builtin_ctz(control_bits(v) | edge));
    // Always merged (a full step selects all 32 bytes): a test for the full
    // step would be mispredicted as often as runs end.
    __m128i* const out = reinterpret_cast<__m128i*>(cell);
    const __m128i select_low =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(CellSelect.data() + 32 - 2 * n));
    const __m128i select_high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(CellSelect.data() + 48 - 2 * n));
    store_cells(out, v, attributes, select_low, select_high);
    p += n;
    cell += 2 * n;
    room -= n;
    if (n < 16 || room == 0) goto drawn;
  }
  // Fewer than sixteen characters left in the text (the end of a piece): one
  // step over the sixteen bytes that end the text, only its last lanes used,
  // its cells shifted back to match. This spares the end of nearly every
  // piece a loop that ends at a different count each time.
  if (p < end && end - p < 16) {
    const size_t skip = size_t(16 - (end - p));
    if (size_t(p - start) >= skip && size_t(cell - r.video) >= 2 * skip &&
        size_t(video_end - cell) + 2 * skip >= 32) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - skip));
      const size_t available = size_t(end - p) < room ? size_t(end - p) : room;
      const unsigned n = unsigned(__builtin_ctz((control_bits(v) >> skip) | ~0u << available));
      // Bytes [2 skip, 2 skip + 2 n) of the 32 are the run's cells.
      const uint8_t* const from = CellSelect.data() + 32 - 2 * skip;
      const uint8_t* const to = CellSelect.data() + 32 - 2 * skip - 2 * n;
      const __m128i select_low = _mm_andnot_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(to)));
      const __m128i select_high =
          _mm_andnot_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + 16)));
      __m128i* const out = reinterpret_cast<__m128i*>(cell - 2 * skip);
      store_cells(out, v, attributes, select_low, select_high);
      p += n;
      goto drawn;
    }
  }
#endif
  {
    const uint8_t* limit = size_t(end - p) < room ? end : p + room;
    while (p < limit && !IsControl[*p]) {
      cell[0] = *p++;
      cell[1] = attribute;
      cell += 2;
    }
  }
#if defined(__SSE2__)
drawn:
#endif
  r.column += static_cast<int>(p - text);
  if (r.column > r.right) {
    r.column = r.left;
    line_feed();
  }
  r.cursor_moved = true;
  return p;
}

// One character inside ESC [. Returns false when the sequence ended without
// using it: the parser is back in plain-text state and the character is to be
// handled there (shown, or acted on as a control character).
bool control_sequence_character(uint8_t c) {
  if (c >= '0' && c <= '9') {
    // A parameter that would not fit its byte abandons the sequence at the
    // digit that makes it too big, as larger numbers do: 256 means no more to
    // a sequence than 300, and wrapping it to 0 would act on a number the
    // sender never wrote.
    const int value = r.current_parameter * 10 + (c - '0');
    if (value > 255) {
      r.parser_state = ParserText;
      return false;
    }
    r.current_parameter = static_cast<uint8_t>(value);
    r.digit_seen = true;
    return true;
  }
  end_parameter();
  if (c == ';') return true;
  r.parser_state = ParserText;
  return finish_sequence(c, r.parameters.data(), r.parameter_position);
}

// The whole screen of the page at page_offset from the data area's geometry;
// or the given window. Refused when inverted, beyond the screen, or (for a page
// beyond the adapter's memory) outside video memory.
bool place_window(long page_offset, int left, int top, int right, int bottom) {
  int columns = bda_word(BdaColumns);
  if (columns == 0) columns = StandardColumns;
  int last_row = bda_byte(BdaLastRow);
  if (last_row == 0) last_row = StandardLastRow;
  const int last_column = columns - 1;
  if (left < 0) {
    left = 0;
    top = 0;
    right = last_column;
    bottom = last_row;
  }
  if (top < 0 || left > right || top > bottom || right > last_column || bottom > last_row) return false;
  const int row_length = columns * 2;
  const long end_of_window = page_offset + long(bottom) * row_length + long(right) * 2 + 2;
  if (end_of_window > long(VideoMemorySize)) return false;

  r.page_offset = static_cast<int>(page_offset);
  r.row_length = row_length;
  r.last_column = last_column;
  r.last_row = last_row;
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
  r.width = right - left + 1;
  r.height = bottom - top + 1;
  r.column = r.saved_column = left;
  r.row = r.saved_row = top;
  r.window_set = true;
  update_hardware_cursor();
  return true;
}

int displayed_page_offset() { return bda_word(BdaPageOffset); }

}  // namespace

void renderer_init() {
  r = RendererState{};
  // A cursor update put off by an earlier renderer is of no use now.
  video_defer_cursor(nullptr);
  r.crt_port = bda_word(BdaCrtPort);
  r.video_segment = bda_byte(BdaVideoMode) == MonochromeMode ? MonoVideoSegment : ColourVideoSegment;
  r.video = real_pointer(r.video_segment, 0);
  if (r.video) place_window(displayed_page_offset(), -1, -1, -1, -1);
}

bool renderer_set_window(int page, int left, int top, int right, int bottom) {
  if (!r.video || page < -1) return false;
  const long page_offset = page == -1 ? displayed_page_offset() : long(page) * bda_word(BdaPageSize);
  if (left == -1) return place_window(page_offset, -1, -1, -1, -1);
  if (left < 1 || top < 1) return false;
  return place_window(page_offset, left - 1, top - 1, right - 1, bottom - 1);
}

void renderer_set_default_attribute(uint8_t attribute) {
  r.default_attribute = attribute;
  r.default_foreground = attribute & AttributeForegroundColour;
  r.default_background = attribute & AttributeBackground;
}

void renderer_set_attribute(uint8_t attribute) {
  if (r.colour_mode & ColourModeHonourSgr) take_attribute(attribute);
}

void renderer_set_colour_mode(uint8_t mode) {
  r.colour_mode = mode & (ColourModeHonourSgr | ColourModeDefaultColours | ColourModeBrightenClash);
}

void renderer_set_cursor(int column, int row) {
  if (!r.window_set || column < 1 || row < 1 || column > r.width || row > r.height) return;
  r.column = r.left + column - 1;
  r.row = r.top + row - 1;
  update_hardware_cursor();
}

void renderer_get_cursor(int* column, int* row) {
  *column = r.column - r.left + 1;
  *row = r.row - r.top + 1;
}

// A whole control sequence that starts at p (ESC) and ends inside the text,
// read in one go with its numbers kept in registers; the same outcome as the
// parser's states one character at a time, which a sequence cut off by the
// end of the text still goes through. Returns where plain text goes on, or
// null when the sequence does not end inside the text (nothing is changed; the
// parser then reads it again from its ESC). The parameters are kept here, not
// in the parser's buffer: nothing reads that buffer before the next sequence
// fills it anew.
const uint8_t* whole_sequence(const uint8_t* p, const uint8_t* end) {
  if (end - p < 3 || p[1] != '[') return nullptr;
  uint8_t parameters[ParameterCount];
  parameters[0] = parameters[1] = 1;  // what movements read when not stored
  size_t count = 0;
  const uint8_t* q = p + 2;
  // At the top of each round q lies inside the text.
  for (;;) {
    unsigned digit = unsigned(*q) - '0';
    if (digit < 10) {
      unsigned value = digit;
      for (;;) {
        if (++q == end) return nullptr;
        digit = unsigned(*q) - '0';
        if (digit >= 10) break;
        value = value * 10 + digit;
        // Abandoned at the digit that makes it too big; the digit is text
        // (the parser is still in its plain-text state).
        if (value > 255) return q;
      }
      if (count < ParameterCount) parameters[count++] = static_cast<uint8_t>(value);
    }
    const uint8_t c = *q;
    // A character that ends no sequence is shown as text.
    if (c != ';') return finish_sequence(c, parameters, count) ? q + 1 : q;
    if (++q == end) return nullptr;
  }
}

namespace {

// Interprets the text from p to end (start is where it begins). With may_keep,
// a control sequence cut off by the end of the text is kept as it is, to be
// read whole once the next text completes it.
void interpret(const uint8_t* start, const uint8_t* p, const uint8_t* end, bool may_keep) {
  while (p < end) {
    // Plain text, the usual state, is read in a loop of its own that leaves
    // it only for a sequence cut off by the end of the text.
    while (p < end && r.parser_state == ParserText) {
      const uint8_t c = *p;
      if (!IsControl[c]) {
        p = draw_run(start, p, end);
      } else if (const uint8_t* next = c == Escape ? whole_sequence(p, end) : nullptr) {
        p = next;
      } else if (c == Escape && may_keep && size_t(end - p) <= PendingLimit &&
                 (end - p == 1 || p[1] == '[')) {
        // Nothing in it has acted yet: a sequence acts only at its end.
        std::memcpy(r.pending.data(), p, size_t(end - p));
        r.pending_length = size_t(end - p);
        return;
      } else if (c == CarriageReturn) {
        // The line end of nearly every line, taken here as a pair rather
        // than through the control characters' jump table, whose target
        // would be mispredicted at almost every line.
        r.column = r.left;
        r.cursor_moved = true;
        if (++p < end && *p == LineFeed) {
          line_feed();
          ++p;
        }
      } else {
        control_character(c);
        ++p;
      }
    }
    if (p == end) break;
    const uint8_t c = *p;
    switch (r.parser_state) {
      case ParserText:
        continue;
      case ParserAfterEscape:
        if (c == '[') {
          r.parameters.fill(1);
          r.parameter_position = 0;
          r.current_parameter = 0;
          r.digit_seen = false;
          r.parser_state = ParserControlSequence;
          break;
        }
        r.parser_state = ParserText;  // the escape is dropped, the character shown
        continue;
      case ParserControlSequence:
        if (!control_sequence_character(c)) continue;
        break;
    }
    ++p;
  }
}

// The kept start of a sequence, joined with the start of the new text and read
// whole; the same as going through the parser's states from its ESC, which it
// still does when the joined bytes do not end it. Returns where the new text
// goes on.
const uint8_t* resume_pending(const uint8_t* p, const uint8_t* end) {
  std::array<uint8_t, 2 * PendingLimit> joined;
  const size_t kept = r.pending_length;
  const size_t taken = std::min(size_t(end - p), joined.size() - kept);
  std::memcpy(joined.data(), r.pending.data(), kept);
  std::memcpy(joined.data() + kept, p, taken);
  r.pending_length = 0;
  const uint8_t* const joined_end = joined.data() + kept + taken;
  // An ESC followed by anything but "[" is dropped.
  if (kept + taken >= 2 && joined[1] != '[') return p;
  // What decides the sequence lies after the kept bytes (they decided
  // nothing), so the point where text goes on lies in the new text.
  if (const uint8_t* q = whole_sequence(joined.data(), joined_end)) return p + (q - (joined.data() + kept));
  if (taken == size_t(end - p) && kept + taken <= PendingLimit) {
    std::memcpy(r.pending.data(), joined.data(), kept + taken);
    r.pending_length = kept + taken;
    return end;
  }
  // Too long to keep: the kept bytes go through the parser's states.
  interpret(joined.data(), joined.data(), joined.data() + kept, false);
  return p;
}

}  // namespace

void renderer_write(const char* text, size_t length) {
  if (!r.window_set) return;
  const uint8_t* const start = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* p = start;
  const uint8_t* const end = p + length;
  if (r.pending_length > 0) p = resume_pending(p, end);
  interpret(start, p, end, true);
  // The CRT registers are written when something next reads them rather than
  // after each character or piece: callers write text in small pieces (a
  // line or less), and four port writes a piece would cost more than drawing
  // it.
  if (r.cursor_moved) video_defer_cursor(update_hardware_cursor);
}
