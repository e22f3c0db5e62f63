// Text screen services: cells written straight into (and read from) the
// displayed page of video memory, boxes, the saved screen, the cursor and keys
// through the BIOS, the stored-screen decoder and the display classification.
#include "common/screen.h"

#include <array>
#include <cstring>

#include "platform/bios_data.h"
#include "platform/cpu.h"
#include "platform/dos_files.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace {

constexpr int ScreenRows = 25;
constexpr int ScreenColumns = 80;
constexpr int ScreenCells = ScreenRows * ScreenColumns;

constexpr uint16_t MonoCrtPort = 0x3B4;
constexpr uint16_t ColourCrtPort = 0x3D4;
constexpr uint16_t HerculesStatusPort = 0x3BA;
constexpr uint8_t HerculesRetraceBit = 0x80;
constexpr uint16_t ColourStatusPort = 0x3DA;
constexpr uint8_t HorizontalRetraceBit = 0x01;
constexpr int HerculesProbeReads = 32768;
constexpr uint16_t CursorOffBit = 0x2000;  // in the cursor shape word (start line bit 5)

// The display class whose adapter shows snow unless cells are written during
// the horizontal retrace (the CGA).
constexpr int SnowClass = 3;

uint16_t crt_port() { return bda_word(BdaCrtPort); }

// INT 10h function 0Fh: the video mode in AL, the active page in BH.
Registers video_state() {
  Registers regs;
  regs.ax = 0x0F00;
  call_interrupt(0x10, regs);
  return regs;
}

uint8_t bios_video_mode() { return reg_low(video_state().ax); }
uint8_t active_page() { return reg_high(video_state().bx); }

uint16_t video_segment_for_mode() {
  return bda_byte(BdaVideoMode) == 7 ? MonoVideoSegment : ColourVideoSegment;
}

// The cell at a 0-based index of the displayed page, or nullptr off the screen.
uint8_t* cell_at(int index) {
  if (index < 0 || index >= ScreenCells) return nullptr;
  const uint16_t page_offset = bda_word(BdaPageOffset);
  return real_pointer(video_segment_for_mode(), static_cast<uint16_t>(page_offset + index * 2));
}

int index_of(int row, int column) { return (row - 1) * ScreenColumns + (column - 1); }

// Waits for the start of a horizontal retrace. The loops are bounded so that a
// status port that never changes cannot hang the program; the emulated one
// changes on every read.
void wait_horizontal_retrace() {
  constexpr int MaxReads = 1000;
  for (int i = 0; i < MaxReads && (port_in(ColourStatusPort) & HorizontalRetraceBit); ++i) {
  }
  for (int i = 0; i < MaxReads && !(port_in(ColourStatusPort) & HorizontalRetraceBit); ++i) {
  }
}

// True when cell writes must wait for the retrace: a colour adapter of the
// snow class. Only colour adapters are classified here; the classification of
// a monochrome port costs the Hercules probe.
bool cells_wait_for_retrace() { return crt_port() == ColourCrtPort && classify_display() == SnowClass; }

// character or attribute -1: that half of the cell stays.
void put_cell(int index, int character, int attribute, bool wait) {
  uint8_t* cell = cell_at(index);
  if (!cell) return;
  if (wait) wait_horizontal_retrace();
  if (character >= 0) cell[0] = static_cast<uint8_t>(character);
  if (attribute >= 0) cell[1] = static_cast<uint8_t>(attribute);
}

int kept_or_given(int attribute) { return attribute == KeepAttribute ? -1 : attribute & 0xFF; }

void put_text_from(const std::string& text, int index, int attribute) {
  const bool wait = cells_wait_for_retrace();
  for (unsigned char c : text) put_cell(index++, c, kept_or_given(attribute), wait);
}

// Calls fn(index) for every cell of the rectangle that lies on the screen.
template <typename Fn>
void for_each_cell(int top, int left, int bottom, int right, Fn fn) {
  if (top < 1) top = 1;
  if (left < 1) left = 1;
  if (bottom > ScreenRows) bottom = ScreenRows;
  if (right > ScreenColumns) right = ScreenColumns;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) fn(index_of(row, column));
}

struct CursorState {
  uint16_t position;  // DH row, DL column (0-based)
  uint16_t shape;     // CH start, CL end
};

CursorState bios_cursor() {
  Registers regs;
  regs.ax = 0x0300;
  regs.bx = make_word(active_page(), 0);
  call_interrupt(0x10, regs);
  return {regs.dx, regs.cx};
}

void set_bios_cursor_position(uint16_t position) {
  Registers regs;
  regs.ax = 0x0200;
  regs.bx = make_word(active_page(), 0);
  regs.dx = position;
  call_interrupt(0x10, regs);
}

void set_bios_cursor_shape(uint16_t shape) {
  Registers regs;
  regs.ax = 0x0100;
  regs.cx = shape;
  call_interrupt(0x10, regs);
}

struct SavedScreen {
  std::array<uint8_t, ScreenCells * 2> cells{};
  CursorState cursor{};
};
SavedScreen saved_screen;

int key_code(uint16_t key) {
  const uint8_t character = reg_low(key);
  return character != 0 ? character : -int(reg_high(key));
}

void write_standard_output(const char* data, size_t size) {
  while (size > 0) {
    const uint16_t chunk = static_cast<uint16_t>(size > 0x8000 ? 0x8000 : size);
    uint16_t done = 0;
    if (dos_write(StdOut, data, chunk, &done) != dos_ok || done == 0) return;
    data += done;
    size -= done;
  }
}

}  // namespace

void put_text(const std::string& text, int row, int column, int attribute) {
  put_text_from(text, index_of(row, column), attribute);
}

void put_text_at_cursor(const std::string& text, int attribute) {
  const CursorState cursor = bios_cursor();
  put_text_from(text, reg_high(cursor.position) * ScreenColumns + reg_low(cursor.position), attribute);
}

void clear_rect(int top, int left, int bottom, int right, int attribute) {
  const bool wait = cells_wait_for_retrace();
  for_each_cell(top, left, bottom, right, [&](int i) { put_cell(i, ' ', kept_or_given(attribute), wait); });
}

void paint_rect(int top, int left, int bottom, int right, int attribute) {
  const bool wait = cells_wait_for_retrace();
  for_each_cell(top, left, bottom, right, [&](int i) { put_cell(i, -1, attribute & 0xFF, wait); });
}

void draw_box(int top, int left, int bottom, int right, int style, int attribute) {
  struct BoxStyle {
    uint8_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
  };
  static constexpr BoxStyle Styles[] = {
      {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9},  // 1 single
      {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC},  // 2 double
      {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE},  // 3 double horizontal lines
      {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD},  // 4 double vertical lines
  };
  BoxStyle s;
  if (style >= 1 && style <= 4) {
    s = Styles[style - 1];
  } else {
    const uint8_t c = static_cast<uint8_t>(style);
    s = {c, c, c, c, c, c};
  }
  const int a = attribute & 0xFF;
  const bool wait = cells_wait_for_retrace();
  auto put = [&](int row, int column, uint8_t c) {
    if (row >= 1 && row <= ScreenRows && column >= 1 && column <= ScreenColumns)
      put_cell(index_of(row, column), c, a, wait);
  };
  for (int column = left + 1; column < right; ++column) {
    put(top, column, s.horizontal);
    put(bottom, column, s.horizontal);
  }
  for (int row = top + 1; row < bottom; ++row) {
    put(row, left, s.vertical);
    put(row, right, s.vertical);
  }
  put(top, left, s.top_left);
  put(top, right, s.top_right);
  put(bottom, left, s.bottom_left);
  put(bottom, right, s.bottom_right);
}

void save_screen() {
  for (int i = 0; i < ScreenCells; ++i)
    if (const uint8_t* cell = cell_at(i)) std::memcpy(&saved_screen.cells[size_t(i) * 2], cell, 2);
  saved_screen.cursor = bios_cursor();
}

void restore_screen() {
  const bool wait = cells_wait_for_retrace();
  for (int i = 0; i < ScreenCells; ++i)
    put_cell(i, saved_screen.cells[size_t(i) * 2], saved_screen.cells[size_t(i) * 2 + 1], wait);
  set_bios_cursor_position(saved_screen.cursor.position);
  set_bios_cursor_shape(saved_screen.cursor.shape);
}

void set_cursor(int row, int column, CursorVisibility visibility) {
  const CursorState cursor = bios_cursor();
  if (row != CursorUnchanged || column != CursorUnchanged) {
    const uint8_t r = row != CursorUnchanged ? static_cast<uint8_t>(row - 1) : reg_high(cursor.position);
    const uint8_t c = column != CursorUnchanged ? static_cast<uint8_t>(column - 1) : reg_low(cursor.position);
    set_bios_cursor_position(make_word(r, c));
  }
  if (visibility == CursorHidden) {
    set_bios_cursor_shape(cursor.shape | CursorOffBit);
  } else if (visibility == CursorVisible) {
    uint16_t shape = cursor.shape & ~CursorOffBit;
    // A cursor hidden as 2000h has no shape left to show: the adapter's
    // underline then.
    if (shape == 0) shape = crt_port() == MonoCrtPort ? 0x0B0C : 0x0607;
    set_bios_cursor_shape(shape);
  }
}

int cursor_row() { return reg_high(bios_cursor().position) + 1; }
int cursor_column() { return reg_low(bios_cursor().position) + 1; }

uint16_t cursor_shape() { return bios_cursor().shape; }

void set_cursor_shape(uint16_t shape) { set_bios_cursor_shape(shape); }

int read_key() {
  Registers regs;
  regs.ax = 0x0100;
  call_interrupt(0x16, regs);
  if (regs.flags & ZeroFlag) return 0;
  return wait_key();
}

int wait_key() {
  Registers regs;
  regs.ax = 0x0000;
  call_interrupt(0x16, regs);
  return key_code(regs.ax);
}

void stuff_keys(const std::vector<StuffedKey>& keys) {
  cpu_disable_interrupts();
  set_bda_word(BdaKeyboardHead, bda_word(BdaKeyboardTail));
  cpu_enable_interrupts();
  for (const StuffedKey& key : keys) {
    Registers regs;
    regs.ax = 0x0500;
    regs.cx = make_word(key.scan_code, key.character);
    call_interrupt(0x16, regs);
    if (reg_low(regs.ax) != 0) break;  // the type-ahead is full
  }
}

void beep() {
  Registers regs;
  regs.ax = 0x0E07;
  regs.bx = make_word(active_page(), 0);
  call_interrupt(0x10, regs);
}

void console_write(const std::string& text) { write_standard_output(text.data(), text.size()); }

void draw_image(const uint8_t* image, size_t image_size, int start_offset) {
  const uint8_t mode = bios_video_mode();
  if (mode != 2 && mode != 3 && mode != 7) {
    static constexpr char Unsupported[] = "Unsupported Video Mode\r\n";
    write_standard_output(Unsupported, sizeof Unsupported - 1);
    return;
  }
  constexpr size_t HeaderSize = 6;
  if (!image || image_size < HeaderSize) return;
  // The width and height words are always 80 and 25; the decoder follows the
  // screen's own geometry. A data length beyond the buffer is cut to it.
  size_t length = size_t(image[4] | image[5] << 8);
  if (length > image_size - HeaderSize) length = image_size - HeaderSize;
  const uint8_t* data = image + HeaderSize;
  const bool wait = video_segment_for_mode() == ColourVideoSegment;

  uint8_t attribute = 0x00;
  int row_start = start_offset;
  int position = start_offset;
  auto put = [&](uint8_t character, int count) {
    for (int i = 0; i < count; ++i) put_cell(position++, character, attribute, wait);
  };
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = data[i];
    if (b <= 0x0F) {
      attribute = static_cast<uint8_t>((attribute & 0xF0) | b);
    } else if (b <= 0x17) {
      attribute = static_cast<uint8_t>((attribute & 0x8F) | (b - 0x10) << 4);
    } else if (b == 0x18) {
      row_start += ScreenColumns;
      position = row_start;
    } else if (b == 0x19) {
      if (i + 1 >= length) break;
      put(' ', data[++i] + 1);
    } else if (b == 0x1A) {
      if (i + 2 >= length) break;
      const int count = data[i + 1] + 1;
      put(data[i + 2], count);
      i += 2;
    } else if (b == 0x1B) {
      attribute ^= 0x80;
    } else if (b >= 0x20) {
      put(b, 1);
    }
    // 1Ch-1Fh do nothing.
  }
}

int classify_display() {
  const uint16_t port = crt_port();
  if (port == MonoCrtPort) {
    const uint8_t first = port_in(HerculesStatusPort) & HerculesRetraceBit;
    for (int i = 0; i < HerculesProbeReads; ++i)
      if ((port_in(HerculesStatusPort) & HerculesRetraceBit) != first) return 2;
  }

  Registers combination;
  combination.ax = 0x1A00;
  call_interrupt(0x10, combination);
  if (reg_low(combination.ax) == 0x1A) {
    const uint8_t active = reg_low(combination.bx);
    if (active == 7) return port == MonoCrtPort ? 6 : 11;
    if (active == 8) return port == MonoCrtPort ? 6 : 7;
    return active - 1;
  }

  Registers ega;
  ega.ax = 0x1200;
  ega.bx = 0x0010;
  call_interrupt(0x10, ega);
  if (reg_low(ega.bx) != 0x10) {
    const bool switches_six = (reg_low(ega.cx) & 6) == 6;
    const bool colour_mode = reg_high(ega.bx) == 0;
    if (switches_six && colour_mode) return 10;
    if (!switches_six) return colour_mode ? 5 : 4;
  }

  if (port == MonoCrtPort) return 1;
  if (reg_low(combination.ax) == 0) return 3;
  return reg_low(combination.bx) == 0x0B ? 8 : 9;
}

// On a CGA (display class 3) every read waits for the start of a horizontal
// retrace, as the writes do, so that reading shows no snow.
std::string read_screen_text(int row, int column, int length) {
  std::string text;
  if (row < 1 || column < 1 || length <= 0) return text;
  const uint16_t segment = video_segment_for_mode();
  int columns = bda_word(BdaColumns);
  if (columns == 0) columns = ScreenColumns;
  const bool wait = cells_wait_for_retrace();
  const long first = bda_word(BdaPageOffset) + (static_cast<long>(row - 1) * columns + (column - 1)) * 2;
  for (long offset = first; offset < first + 2L * length && offset <= 0xFFFF; offset += 2) {
    if (wait) wait_horizontal_retrace();
    text += static_cast<char>(real_read_byte(segment, static_cast<uint16_t>(offset)));
  }
  return text;
}
