// Emulates the text video adapter (VGA in colour text mode, the IBM
// Monochrome Display Adapter, or a Hercules card in its text mode): video
// memory, the CRT controller's register file, the status port, the BIOS data
// area's video fields and the BIOS video services of interrupt 10h. Written
// from the IBM PC and PC/AT technical references' descriptions of the 6845,
// the MDA/CGA status ports and the video BIOS, and the VGA BIOS's functions
// 12h and 1Ah.
#include "platform/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios_data.h"
#include "platform/codepage437.h"
#include "platform/devices.h"
#include "platform/host_files.h"
#include "platform/host_process.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/screen_live.h"
#include "platform/terminal_mirror.h"
#include "platform/timer.h"

namespace {

// CRT controller (6845 and its VGA descendant), at 3D4h/3D5h or 3B4h/3B5h.
constexpr uint16_t ColourCrtPort = 0x3D4;
constexpr uint16_t MonoCrtPort = 0x3B4;
constexpr uint16_t ColourStatusPort = 0x3DA;  // CGA/VGA input status 1, read-only
constexpr uint16_t MonoStatusPort = 0x3BA;    // MDA/Hercules status, read-only
constexpr uint8_t CrtcCursorStart = 0x0A;     // bits 0-4 first scan line, bit 5 cursor off
constexpr uint8_t CrtcCursorEnd = 0x0B;       // bits 0-4 last scan line
constexpr uint8_t CrtcStartHigh = 0x0C;       // display start, in characters
constexpr uint8_t CrtcStartLow = 0x0D;
constexpr uint8_t CrtcCursorHigh = 0x0E;  // cursor location, in characters
constexpr uint8_t CrtcCursorLow = 0x0F;
constexpr uint8_t CursorOffBit = 0x20;

// Status port bits.
constexpr uint8_t StatusHorizontalRetrace = 0x01;  // CGA: display enable off; MDA: horizontal drive
constexpr uint8_t StatusVerticalRetrace = 0x08;    // CGA: vertical retrace; MDA: video signal
constexpr uint8_t StatusHerculesRetrace = 0x80;    // Hercules only: vertical sync

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr uint16_t PageSize = 0x1000;  // 80 x 25 x 2 = 4000 bytes, rounded to 4 KB as the BIOS does
constexpr int Pages = 8;

constexpr uint8_t BellCharacter = 0x07;
constexpr uint16_t BdaEquipment = 0x0010;  // word: bits 4-5 initial video mode

enum class Adapter { Colour, Mono, Hercules };

Adapter adapter = Adapter::Colour;
uint8_t crtc[32] = {};
uint8_t crtc_index = 0;
void (*deferred_cursor)() = nullptr;  // see video_defer_cursor
uint32_t status_reads = 0;

bool mirror_on = false;
MirrorState mirror_state;
bool stopped = true;  // video_stop has run since the last video_start

bool monochrome_adapter() { return adapter != Adapter::Colour; }
uint16_t crt_port() { return monochrome_adapter() ? MonoCrtPort : ColourCrtPort; }
uint8_t video_mode() { return bda_byte(BdaVideoMode); }
bool text_mode() { return video_mode() == 2 || video_mode() == 3 || video_mode() == 7; }
uint8_t active_page() { return bda_byte(BdaActivePage) & (Pages - 1); }

uint8_t* video_memory(uint16_t offset) {
  return real_pointer(video_segment(), static_cast<uint16_t>(offset % VideoMemorySize));
}

uint16_t cell_offset(int page, int row, int column) {
  return static_cast<uint16_t>(page * PageSize + (row * Columns + column) * 2);
}

// --- CRT controller and status port -------------------------------------

bool is_cursor_location(uint8_t index) { return index == CrtcCursorHigh || index == CrtcCursorLow; }

void crtc_write_word(uint8_t high_index, uint16_t value) {
  if (is_cursor_location(high_index)) deferred_cursor = nullptr;
  crtc[high_index] = static_cast<uint8_t>(value >> 8);
  crtc[high_index + 1] = static_cast<uint8_t>(value);
}

uint8_t crtc_port_read(uint16_t port) {
  if ((port & 1) == 0) return crtc_index;
  if (is_cursor_location(crtc_index & 0x1F)) video_update_deferred_cursor();
  return crtc[crtc_index & 0x1F];
}

void crtc_port_write(uint16_t port, uint8_t value) {
  if ((port & 1) == 0) {
    crtc_index = value;
  } else {
    if (is_cursor_location(crtc_index & 0x1F)) deferred_cursor = nullptr;
    crtc[crtc_index & 0x1F] = value;
  }
}

// Under emulation there is no beam: every read moves it on, so that a wait
// for a retrace edge ends after a read or two. The vertical bit changes every
// 16 reads, so loops that wait for a whole retrace period end soon as well.
uint8_t status_port_read(uint16_t) {
  ++status_reads;
  uint8_t value = 0;
  if (status_reads & 1) value |= StatusHorizontalRetrace;
  if (status_reads & 16) value |= StatusVerticalRetrace;
  // The Hercules card's vertical sync bit; on the MDA that bit never moves,
  // which is how programs tell the two apart.
  if (adapter == Adapter::Hercules && (status_reads & 2)) value |= StatusHerculesRetrace;
  return value;
}

// The hardware cursor follows the BIOS cursor of the displayed page.
void update_hardware_cursor() {
  const uint8_t page = active_page();
  const uint16_t position = bda_word(static_cast<uint16_t>(BdaCursorPositions + page * 2));
  const int row = position >> 8, column = position & 0xFF;
  crtc_write_word(CrtcCursorHigh, static_cast<uint16_t>(page * PageSize / 2 + row * Columns + column));
}

// --- Text services --------------------------------------------------------

struct CursorPosition {
  int row, column;
};

CursorPosition cursor_of(int page) {
  const uint16_t position = bda_word(static_cast<uint16_t>(BdaCursorPositions + page * 2));
  return {position >> 8, position & 0xFF};
}

void set_cursor_of(int page, int row, int column) {
  set_bda_word(static_cast<uint16_t>(BdaCursorPositions + page * 2),
               make_word(uint8_t(row), uint8_t(column)));
  if (page == active_page()) update_hardware_cursor();
}

void write_cell(int page, int row, int column, uint8_t character, int attribute) {
  if (uint8_t* cell = video_memory(cell_offset(page, row, column))) {
    cell[0] = character;
    if (attribute >= 0) cell[1] = static_cast<uint8_t>(attribute);
  }
}

// Scrolls the window (rows top..bottom, columns left..right, 0-based) of the
// active page up (or down) by lines; 0 or more lines than the window holds
// clears it. New lines are blanks in the attribute.
void scroll_window(bool up, int lines, uint8_t attribute, int top, int left, int bottom, int right) {
  if (bottom >= Rows) bottom = Rows - 1;
  if (right >= Columns) right = Columns - 1;
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  const int page = active_page();
  const int width = right - left + 1;
  for (int i = 0; i < height; ++i) {
    const int row = up ? top + i : bottom - i;
    const int source = up ? row + lines : row - lines;
    uint8_t* target = video_memory(cell_offset(page, row, left));
    if (source >= top && source <= bottom) {
      std::memmove(target, video_memory(cell_offset(page, source, left)), size_t(width) * 2);
    } else {
      for (int c = 0; c < width; ++c) {
        target[c * 2] = ' ';
        target[c * 2 + 1] = attribute;
      }
    }
  }
}

// The BIOS's bell: 896 Hz (divisor 1331) through timer channel 2 for about
// half a second, as the AT BIOS's beep does; counted in ticks so that
// SGT_TIMER=fast does not wait for it.
void bios_beep() {
  constexpr uint16_t Divisor = 1331;
  constexpr uint32_t BeepTicks = 9;
  port_out(0x43, 0xB6);  // channel 2, low then high byte, square wave
  port_out(0x42, static_cast<uint8_t>(Divisor));
  port_out(0x42, static_cast<uint8_t>(Divisor >> 8));
  const uint8_t system_b = port_in(0x61);
  port_out(0x61, static_cast<uint8_t>(system_b | 0x03));
  const uint32_t start = bios_ticks();
  while (bios_ticks() - start < BeepTicks) machine_idle();
  port_out(0x61, static_cast<uint8_t>(system_b & ~0x03));
}

void teletype(int page, uint8_t character) {
  CursorPosition cursor = cursor_of(page);
  switch (character) {
    case BellCharacter:
      bios_beep();
      return;
    case 0x08:
      if (cursor.column > 0) --cursor.column;
      break;
    case 0x0D:
      cursor.column = 0;
      break;
    case 0x0A:
      ++cursor.row;
      break;
    default:
      write_cell(page, cursor.row, cursor.column, character, -1);
      if (++cursor.column >= Columns) {
        cursor.column = 0;
        ++cursor.row;
      }
  }
  if (cursor.row >= Rows) {
    // The new bottom line takes the attribute of the cell the cursor is on,
    // as the PC BIOS does. The teletype scrolls the displayed page.
    cursor.row = Rows - 1;
    const uint8_t* cell = video_memory(cell_offset(page, cursor.row, cursor.column));
    scroll_window(true, 1, cell ? cell[1] : 0x07, 0, 0, Rows - 1, Columns - 1);
  }
  set_cursor_of(page, cursor.row, cursor.column);
}

void write_repeated(int page, uint8_t character, int attribute, int count) {
  const CursorPosition cursor = cursor_of(page);
  int index = cursor.row * Columns + cursor.column;
  for (int i = 0; i < count && index < Rows * Columns; ++i, ++index)
    write_cell(page, index / Columns, index % Columns, character, attribute);
}

void set_geometry_for_mode(uint8_t mode, bool clear) {
  set_bda_byte(BdaVideoMode, mode);
  set_bda_word(BdaColumns, Columns);
  set_bda_word(BdaPageSize, PageSize);
  set_bda_word(BdaPageOffset, 0);
  set_bda_byte(BdaActivePage, 0);
  set_bda_byte(BdaLastRow, Rows - 1);
  for (int p = 0; p < Pages; ++p) set_bda_word(static_cast<uint16_t>(BdaCursorPositions + p * 2), 0);
  const uint16_t shape = monochrome_adapter() ? 0x0B0C : 0x0607;
  set_bda_word(BdaCursorShape, shape);
  crtc_write_word(CrtcCursorStart, shape);
  crtc_write_word(CrtcStartHigh, 0);
  update_hardware_cursor();
  if (clear) {
    const bool text = mode == 2 || mode == 3 || mode == 7;
    // The adapter's memory is one piece from the segment's start on; this runs
    // at every start, so the cells are filled in one pass over it.
    uint8_t* memory = real_pointer(video_segment(), 0);
    for (size_t i = 0; i < VideoMemorySize; i += 2) {
      memory[i] = text ? ' ' : 0;
      memory[i + 1] = text ? 0x07 : 0;
    }
  }
}

// Function 00h. The colour adapter takes the 80-column text modes 2 and 3 and
// records any other mode number as a graphics mode, in which the text services
// draw nothing and the mirror shows a blank display (no program here draws
// pixels). The monochrome adapters have mode 7 alone and ignore other requests.
void set_mode(uint8_t request) {
  const bool keep_memory = (request & 0x80) != 0;
  const uint8_t mode = request & 0x7F;
  if (monochrome_adapter() && mode != 7) return;
  if (!monochrome_adapter() && mode == 7) return;
  set_geometry_for_mode(mode, !keep_memory);
}

// Function 12h, BL 10h: EGA information. The VGA answers colour mode (BH 0),
// 256 KB (BL 3), no feature bits (CH 0) and switch setting 9 (CL), as a VGA
// BIOS reports itself. The MDA and Hercules BIOS have no such function, so the
// registers come back unchanged.
void ega_information(Registers& regs) {
  if (monochrome_adapter() || reg_low(regs.bx) != 0x10) return;
  regs.bx = make_word(0x00, 0x03);
  regs.cx = make_word(0x00, 0x09);
}

// Function 1Ah, AL 00h: display combination. The VGA answers AL 1Ah with
// active display code 08h (VGA with analog colour display) and no inactive
// display; the MDA and Hercules BIOS lack the function (AL stays as it was).
// With these answers the display classification gives 7 (colour, 8-line cells)
// for the colour adapter, 1 for the MDA and 2 for the Hercules card
// (monochrome, 14-line cells).
void display_combination(Registers& regs) {
  if (monochrome_adapter()) return;
  const uint8_t al = reg_low(regs.ax);
  if (al == 0x00) {
    set_reg_low(regs.ax, 0x1A);
    regs.bx = make_word(0x00, 0x08);
  } else if (al == 0x01) {
    set_reg_low(regs.ax, 0x1A);  // setting the combination is accepted and ignored
  }
}

void select_page(uint8_t page) {
  if (page >= Pages) return;
  set_bda_byte(BdaActivePage, page);
  set_bda_word(BdaPageOffset, static_cast<uint16_t>(page * PageSize));
  crtc_write_word(CrtcStartHigh, static_cast<uint16_t>(page * PageSize / 2));
  update_hardware_cursor();
}

// --- Host side --------------------------------------------------------------

// The cells the adapter puts on the display: 25 rows from the CRT
// controller's start address.
uint16_t display_start_offset() {
  return static_cast<uint16_t>(((crtc[CrtcStartHigh] << 8 | crtc[CrtcStartLow]) * 2) % VideoMemorySize);
}

void copy_display(uint8_t* out /* OUT: Rows x Columns x 2 bytes */) {
  const uint16_t start = display_start_offset();
  for (int i = 0; i < Rows * Columns * 2; ++i) out[i] = *video_memory(static_cast<uint16_t>(start + i));
}

// The cursor shows where the location registers put it within the
// displayed cells, unless the start register's off bit is set or (as on
// the VGA) the start line lies below the end line; row and column stay as
// they are when it does not show.
void displayed_cursor(int* row, int* column, bool* block) {
  video_update_deferred_cursor();
  const int start = crtc[CrtcStartHigh] << 8 | crtc[CrtcStartLow];
  const int location = (crtc[CrtcCursorHigh] << 8 | crtc[CrtcCursorLow]) - start;
  const bool hidden = (crtc[CrtcCursorStart] & CursorOffBit) != 0 ||
                      (crtc[CrtcCursorStart] & 0x1F) > (crtc[CrtcCursorEnd] & 0x1F);
  if (text_mode() && !hidden && location >= 0 && location < Rows * Columns) {
    *row = location / Columns;
    *column = location % Columns;
    if (block) *block = (crtc[CrtcCursorEnd] & 0x1F) - (crtc[CrtcCursorStart] & 0x1F) + 1 >= 4;
  }
}

void write_screen_dump() {
  const char* path = host_setting("SGT_SCREEN_DUMP");
  if (!path || !*path) return;
  uint8_t cells[Rows * Columns * 2];
  copy_display(cells);
  std::string text;
  for (int row = 0; row < Rows; ++row) {
    for (int column = 0; column < Columns; ++column)
      append_utf8(text, cp437_glyph(cells[(row * Columns + column) * 2]));
    text += '\n';
  }
  text += "--\n";
  // Attributes in upper-case hexadecimal, two digits per cell.
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (int row = 0; row < Rows; ++row) {
    for (int column = 0; column < Columns; ++column) {
      const uint8_t attribute = cells[(row * Columns + column) * 2 + 1];
      text += Hex[attribute >> 4];
      text += Hex[attribute & 0x0F];
    }
    text += '\n';
  }
  host_overwrite_file(path, text);
}

// Interrupt 29h, DOS's fast console output: the character in AL through the
// BIOS teletype on the displayed page.
void video_int29(Registers& regs) {
  Registers tty;
  tty.ax = make_word(0x0E, reg_low(regs.ax));
  tty.bx = make_word(active_page(), 0x07);
  call_interrupt(0x10, tty);
}

}  // namespace

uint16_t video_segment() { return video_mode() == 7 ? MonoVideoSegment : ColourVideoSegment; }

uint8_t crtc_register(uint8_t index) {
  if (is_cursor_location(index & 0x1F)) video_update_deferred_cursor();
  return crtc[index & 0x1F];
}

void video_defer_cursor(void (*bring_up_to_date)()) { deferred_cursor = bring_up_to_date; }

void video_update_deferred_cursor() {
  if (void (*update)() = deferred_cursor) {
    deferred_cursor = nullptr;
    // The update goes through the ports, as it would have when it was put
    // off; the index a reader has just selected stays selected.
    const uint8_t index = crtc_index;
    update();
    crtc_index = index;
  }
}

void video_int10(Registers& regs) {
  const uint8_t function = reg_high(regs.ax);
  const int page = reg_high(regs.bx) & (Pages - 1);
  switch (function) {
    case 0x00:
      set_mode(reg_low(regs.ax));
      break;
    case 0x01:
      set_bda_word(BdaCursorShape, regs.cx);
      crtc_write_word(CrtcCursorStart, regs.cx);
      break;
    case 0x02:
      set_cursor_of(page, reg_high(regs.dx), reg_low(regs.dx));
      break;
    case 0x03: {
      const CursorPosition c = cursor_of(page);
      regs.dx = make_word(uint8_t(c.row), uint8_t(c.column));
      regs.cx = bda_word(BdaCursorShape);
      break;
    }
    case 0x05:
      select_page(reg_low(regs.ax));
      break;
    case 0x06:
    case 0x07:
      if (text_mode())
        scroll_window(function == 0x06, reg_low(regs.ax), reg_high(regs.bx), reg_high(regs.cx),
                      reg_low(regs.cx), reg_high(regs.dx), reg_low(regs.dx));
      break;
    case 0x08: {
      const CursorPosition c = cursor_of(page);
      const uint8_t* cell = video_memory(cell_offset(page, c.row, c.column));
      regs.ax = text_mode() && cell ? make_word(cell[1], cell[0]) : 0;
      break;
    }
    case 0x09:
    case 0x0A:
      if (text_mode())
        write_repeated(page, reg_low(regs.ax), function == 0x09 ? reg_low(regs.bx) : -1, regs.cx);
      break;
    case 0x0E:
      if (text_mode() || reg_low(regs.ax) == BellCharacter) teletype(page, reg_low(regs.ax));
      break;
    case 0x0F:
      regs.ax = make_word(uint8_t(bda_word(BdaColumns)), video_mode());
      set_reg_high(regs.bx, active_page());
      break;
    case 0x12:
      ega_information(regs);
      break;
    case 0x1A:
      display_combination(regs);
      break;
    default:
      break;
  }
}

void video_start() {
  const char* setting = host_setting("SGT_VIDEO");
  adapter = Adapter::Colour;
  if (setting && std::strcmp(setting, "mono") == 0) adapter = Adapter::Mono;
  if (setting && std::strcmp(setting, "hercules") == 0) adapter = Adapter::Hercules;

  std::memset(crtc, 0, sizeof crtc);
  crtc_index = 0;
  deferred_cursor = nullptr;
  status_reads = 0;
  set_bda_word(BdaCrtPort, crt_port());
  // Equipment word bits 4-5: 11b 80 x 25 monochrome, 10b 80 x 25 colour.
  set_bda_word(BdaEquipment, static_cast<uint16_t>((bda_word(BdaEquipment) & ~0x30) |
                                                   (monochrome_adapter() ? 0x30 : 0x20)));
  set_geometry_for_mode(monochrome_adapter() ? 7 : 3, true);

  port_unregister(ColourCrtPort, 2);
  port_unregister(MonoCrtPort, 2);
  port_unregister(ColourStatusPort, 1);
  port_unregister(MonoStatusPort, 1);
  port_register(crt_port(), 2, crtc_port_read, crtc_port_write);
  port_register(monochrome_adapter() ? MonoStatusPort : ColourStatusPort, 1, status_port_read, nullptr);

  install_builtin_vector(0x10, video_int10);
  install_builtin_vector(0x29, video_int29);

  mirror_state = MirrorState{};
  mirror_on = host_stream_is_terminal(HostOutput) && !host_output_used_by_uart();
  if (mirror_on) {
    host_terminal_enter_screen();
    video_refresh_host();
  }
  stopped = false;
  // A program that ends without DOS's terminate (returning from main, exit())
  // still gets its last screen and its dump. Registered after the terminal's
  // own restore, so it runs before it.
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit(video_stop);
  }
}

namespace {

// After the terminal changed size the mirror draws everything again; while
// it is smaller than the screen it shows only a line that asks for more room
// (a cut 80 x 25 screen would mislead).
bool terminal_too_small() {
  static bool too_small = false;
  if (!host_terminal_take_resize()) return too_small;
  mirror_state = MirrorState{};
  int rows = 0, columns = 0;
  too_small = host_terminal_size(HostOutput, &rows, &columns) && (rows < Rows || columns < Columns);
  if (too_small) {
    static constexpr char Message[] =
        "\x1b[0m\x1b[2J\x1b[H\x1b[?25lThe terminal is too small: 80 x 25 needed.";
    host_stream_write(HostOutput, Message, sizeof Message - 1);
  }
  return too_small;
}

}  // namespace

void video_refresh_host() {
  if (screen_live_wanted()) {
    uint8_t cells[Rows * Columns * 2];
    copy_display(cells);
    int row = -1, column = -1;
    displayed_cursor(&row, &column, nullptr);
    screen_live_publish(cells, row, column);
  }
  if (!mirror_on || terminal_too_small()) return;
  uint8_t cells[Rows * Columns * 2];
  copy_display(cells);
  MirrorFrame frame;
  frame.cells = text_mode() ? cells : nullptr;
  frame.monochrome = monochrome_adapter();
  displayed_cursor(&frame.cursor_row, &frame.cursor_column, &frame.cursor_block);
  const std::string bytes = mirror_update(mirror_state, frame);
  if (!bytes.empty()) host_stream_write(HostOutput, bytes.data(), bytes.size());
}

void video_stop() {
  if (stopped) return;
  stopped = true;
  video_refresh_host();
  if (mirror_on) {
    host_terminal_leave_screen();
    uint8_t cells[Rows * Columns * 2];
    copy_display(cells);
    MirrorFrame frame;
    frame.cells = text_mode() ? cells : nullptr;
    frame.monochrome = monochrome_adapter();
    const std::string text = mirror_final_text(frame);
    host_stream_write(HostOutput, text.data(), text.size());
  }
  mirror_on = false;
  write_screen_dump();
}
