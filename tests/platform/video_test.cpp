// The video adapter through its ports, the BIOS data area and interrupt 10h;
// the screen dump; the ANSI console.
#include "platform/video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios_data.h"
#include "platform/codepage437.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/ports.h"

namespace {

// Restarts the machine inside the test process with the chosen adapter; a null setting removes the
// variable, so the default applies. The environment has to be ready before machine_start. The dump
// setting is removed here, so a test that wants a dump must set it after this call.
void start_machine(const char* video) {
  if (video)
    setenv("SGT_VIDEO", video, 1);
  else
    unsetenv("SGT_VIDEO");
  unsetenv("SGT_SCREEN_DUMP");
  static char name[] = "video_test";
  char* argv[] = {name, nullptr};
  machine_start(1, argv);
}

// AH, the high byte of ax, picks the service. Positions travel in dx with the row high and the
// column low, so 0A05h is row 10, column 5; the page goes in the high byte of bx. The returned
// copy holds what the service left in the registers.
Registers int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  call_interrupt(0x10, regs);
  return regs;
}

// The CRT controller has an index port and, one above it, a data port. The index stays selected
// after the read.
uint8_t crtc_read(uint16_t port, uint8_t index) {
  port_out(port, index);
  return port_in(static_cast<uint16_t>(port + 1));
}

// Cell (row, column), 0-based, of a page of the current video segment.
uint8_t* cell(int row, int column, int page = 0) {
  // Pages lie 1000h bytes apart, although 80 by 25 cells fill only 4000 bytes. The pointer leads
  // to the character, and [1] is its attribute.
  return real_pointer(video_segment(), static_cast<uint16_t>(page * 0x1000 + (row * 80 + column) * 2));
}

std::string row_text(int row, int first, int count, int page = 0) {
  std::string s;
  for (int c = first; c < first + count; ++c) s += static_cast<char>(*cell(row, c, page));
  return s;
}

void teletype(const std::string& text, uint8_t page = 0) {
  // The loop variable is unsigned because a sign-extended byte from 80h up would overwrite the
  // service number in AH.
  for (unsigned char c : text) int10(static_cast<uint16_t>(0x0E00 | c), static_cast<uint16_t>(page << 8));
}

uint16_t cursor_location(uint16_t port) {
  // The location counts cells from the start of video memory, not bytes and not from the start of
  // the page. Each read selects its own index, so the order of the two calls does not matter.
  return static_cast<uint16_t>(crtc_read(port, 0x0E) << 8 | crtc_read(port, 0x0F));
}

}  // namespace

struct AdapterCase {
  const char* setting;
  uint8_t mode;
  uint16_t segment;
  uint16_t crt_port;
  uint16_t cursor_shape;
};

class AdapterTest : public testing::TestWithParam<AdapterCase> {};

TEST_P(AdapterTest, StartUpFillsTheBiosDataAreaAndAnswersOnItsPorts) {
  const AdapterCase& a = GetParam();
  start_machine(a.setting);
  EXPECT_EQ(real_read_byte(BiosDataSegment, BdaVideoMode), a.mode);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaColumns), 80);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaPageSize), 0x1000);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaPageOffset), 0);
  EXPECT_EQ(real_read_byte(BiosDataSegment, BdaActivePage), 0);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaCrtPort), a.crt_port);
  EXPECT_EQ(real_read_byte(BiosDataSegment, BdaLastRow), 24);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaCursorShape), a.cursor_shape);
  EXPECT_EQ(video_segment(), a.segment);
  // The screen starts blank, grey on black.
  EXPECT_EQ(*cell(12, 40), ' ');
  EXPECT_EQ(cell(12, 40)[1], 0x07);

  // The cursor registers follow the BIOS cursor; the other adapter's CRT
  // port is an empty bus.
  int10(0x0200, 0, 0, 0x0A05);
  EXPECT_EQ(cursor_location(a.crt_port), 10 * 80 + 5);
  const uint16_t other = a.crt_port == 0x3D4 ? 0x3B4 : 0x3D4;
  EXPECT_EQ(crtc_read(other, 0x0E), 0xFF);
  // Mode query.
  const Registers mode = int10(0x0F00);
  EXPECT_EQ(reg_low(mode.ax), a.mode);
  EXPECT_EQ(reg_high(mode.ax), 80);
  EXPECT_EQ(reg_high(mode.bx), 0);
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterTest,
                         testing::Values(AdapterCase{"colour", 3, 0xB800, 0x3D4, 0x0607},
                                         AdapterCase{nullptr, 3, 0xB800, 0x3D4, 0x0607},
                                         AdapterCase{"mono", 7, 0xB000, 0x3B4, 0x0B0C},
                                         AdapterCase{"hercules", 7, 0xB000, 0x3B4, 0x0B0C}),
                         [](const testing::TestParamInfo<AdapterCase>& info) {
                           // A null setting cannot be turned into a std::string, so that case gets
                           // a name of its own.
                           return std::string(info.param.setting ? info.param.setting : "default");
                         });

// Black, blue, green, cyan, red, magenta, brown, light grey in ANSI's order;
// the same mapping brings them back.
TEST(Video, AnsiAndPcColourOrdersMapBothWays) {
  // The PC has blue in bit 0 and red in bit 2, ANSI the other way round, with green in bit 1 for
  // both. Swapping the outer bits is its own inverse: cyan 3 (011) becomes 6 (110) and back.
  const int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int colour = 0; colour < 8; ++colour) {
    EXPECT_EQ(ansi_pc_colour(colour), ansi_of_pc[colour]) << colour;
    EXPECT_EQ(ansi_pc_colour(ansi_pc_colour(colour)), colour) << colour;
  }
}

TEST(Video, CursorShapeGoesToTheBiosDataAreaAndTheCrtRegisters) {
  start_machine("colour");
  int10(0x0100, 0, 0x0307);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaCursorShape), 0x0307);
  EXPECT_EQ(crtc_read(0x3D4, 0x0A), 0x03);
  EXPECT_EQ(crtc_read(0x3D4, 0x0B), 0x07);
  const Registers got = int10(0x0300);
  EXPECT_EQ(got.cx, 0x0307);
  // Writes through the data port land in the register file the mirror reads.
  port_out(0x3D4, 0x0E);
  port_out(0x3D5, 0x01);
  EXPECT_EQ(crtc_register(0x0E), 0x01);
}

TEST(Video, CursorPositionsAreKeptPerPage) {
  start_machine("colour");
  int10(0x0200, 0x0000, 0, 0x0102);
  int10(0x0200, 0x0300, 0, 0x1810);
  EXPECT_EQ(int10(0x0300, 0x0000).dx, 0x0102);
  EXPECT_EQ(int10(0x0300, 0x0300).dx, 0x1810);
  // The table has one word per page, so page 3 is at offset 6.
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaCursorPositions + 6), 0x1810);
  // Only the displayed page's cursor reaches the hardware.
  EXPECT_EQ(cursor_location(0x3D4), 1 * 80 + 2);
}

// A deferred cursor update runs once, before the first read of the location;
// a location written meanwhile (the BIOS moving the cursor) wins over it.
int deferred_updates = 0;
void deferred_update() {
  ++deferred_updates;
  port_out(0x3D4, 0x0E);
  port_out(0x3D5, 0x00);
  port_out(0x3D4, 0x0F);
  port_out(0x3D5, 0x07);
}

TEST(Video, ADeferredCursorIsBroughtUpToDateWhenRead) {
  start_machine("colour");
  deferred_updates = 0;
  video_defer_cursor(deferred_update);
  EXPECT_EQ(deferred_updates, 0);
  EXPECT_EQ(cursor_location(0x3D4), 7);
  EXPECT_EQ(cursor_location(0x3D4), 7);
  EXPECT_EQ(deferred_updates, 1);

  video_defer_cursor(deferred_update);
  int10(0x0200, 0x0000, 0, 0x0102);  // the BIOS moves the cursor
  EXPECT_EQ(cursor_location(0x3D4), 1 * 80 + 2);
  EXPECT_EQ(deferred_updates, 1);

  video_defer_cursor(deferred_update);
  EXPECT_EQ(crtc_register(0x0F), 7);  // the register file the mirror reads
  EXPECT_EQ(deferred_updates, 2);
}

TEST(Video, SelectPageMovesTheDisplayStartAndTheHardwareCursor) {
  start_machine("colour");
  int10(0x0200, 0x0200, 0, 0x0304);
  int10(0x0502);
  EXPECT_EQ(real_read_byte(BiosDataSegment, BdaActivePage), 2);
  EXPECT_EQ(real_read_word(BiosDataSegment, BdaPageOffset), 0x2000);
  // The display start is in cells while the BIOS page offset is in bytes: page 2 starts at byte
  // 2000h, which is cell 1000h. The cursor location is counted from the same origin.
  EXPECT_EQ(crtc_read(0x3D4, 0x0C) << 8 | crtc_read(0x3D4, 0x0D), 0x1000);
  EXPECT_EQ(cursor_location(0x3D4), 0x1000 + 3 * 80 + 4);
  EXPECT_EQ(reg_high(int10(0x0F00).bx), 2);
  int10(0x0508);  // no page 8
  EXPECT_EQ(real_read_byte(BiosDataSegment, BdaActivePage), 2);
}

TEST(Video, TeletypeHandlesControlsAndKeepsCellAttributes) {
  start_machine("colour");
  cell(0, 0)[1] = 0x1E;
  // Backspace moves without erasing: after AB it stands on B, which C replaces. The carriage
  // return brings D over A, and the line feed keeps column 1, so the cursor ends at row 1, column
  // 1 (0101h).
  teletype("AB\bC\rD\n");
  EXPECT_EQ(row_text(0, 0, 3), "DC ");
  EXPECT_EQ(cell(0, 0)[1], 0x1E);  // the cell's attribute stays
  EXPECT_EQ(int10(0x0300).dx, 0x0101);
  // A backspace at column 0 stays there.
  int10(0x0200, 0, 0, 0x0500);
  teletype("\b");
  EXPECT_EQ(int10(0x0300).dx, 0x0500);
  // Past column 80 the text goes on at the next row.
  int10(0x0200, 0, 0, 0x024F);
  teletype("xy");
  EXPECT_EQ(*cell(2, 79), 'x');
  EXPECT_EQ(*cell(3, 0), 'y');
  // 024Fh was row 2, column 79: x fills that last cell, y opens row 3, and the cursor follows it
  // to column 1.
  EXPECT_EQ(int10(0x0300).dx, 0x0301);
}

TEST(Video, TeletypeScrollsTheScreenAtTheBottomWithTheCursorCellsAttribute) {
  start_machine("colour");
  *cell(0, 0) = 'T';
  *cell(1, 0) = 'S';
  // The attribute must be in the cursor's cell before the line feed, because the new bottom row
  // takes it from there. The whole row gets 4Fh, not just column 3.
  cell(24, 3)[1] = 0x4F;
  int10(0x0200, 0, 0, 0x1803);
  teletype("\n");
  EXPECT_EQ(*cell(0, 0), 'S');
  EXPECT_EQ(int10(0x0300).dx, 0x1803);
  EXPECT_EQ(*cell(24, 3), ' ');
  EXPECT_EQ(cell(24, 0)[1], 0x4F);
  EXPECT_EQ(cell(24, 79)[1], 0x4F);
}

TEST(Video, ScrollWindowUpDownAndClear) {
  start_machine("colour");
  // Each row is filled with its own letter, A for row 0 to Y for row 24, so a cell tells which row
  // its content came from.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) *cell(r, c) = static_cast<uint8_t>('A' + r);
  // Up by 1 in rows 2-4, columns 10-12.
  int10(0x0601, 0x1700, 0x020A, 0x040C);
  // AL is the count, BH the fill attribute, CX the top left corner and DX the bottom right. Row 2
  // takes the Ds of row 3 in columns 10 to 12, while columns 9 and 13 keep their Cs as the border.
  EXPECT_EQ(row_text(2, 9, 5), "CDDDC");
  EXPECT_EQ(row_text(3, 9, 5), "DEEED");
  EXPECT_EQ(row_text(4, 9, 5), "E   E");
  EXPECT_EQ(cell(4, 10)[1], 0x17);
  EXPECT_EQ(cell(4, 13)[1], 0x07);
  // Down by 2 in rows 10-14 (all columns).
  int10(0x0702, 0x0700, 0x0A00, 0x0E4F);
  EXPECT_EQ(*cell(10, 0), ' ');
  EXPECT_EQ(*cell(11, 5), ' ');
  // Row 10's K has moved down to row 12, and row 12's M to row 14. Row 15 lies below the window
  // and keeps its P.
  EXPECT_EQ(*cell(12, 0), 'K');
  EXPECT_EQ(*cell(14, 79), 'M');
  EXPECT_EQ(*cell(15, 0), 'P');
  // Count 0 clears the window; a bottom-right corner beyond the screen is cut to it.
  int10(0x0600, 0x2000, 0x1400, 0x30FF);
  // The corner 30FFh means row 48, column 255, and is cut to row 24, column 79. Row 19 just above
  // the window stays.
  EXPECT_EQ(*cell(20, 0), ' ');
  EXPECT_EQ(cell(24, 79)[1], 0x20);
  EXPECT_EQ(*cell(19, 79), 'T');
  // An inverted window changes nothing.
  int10(0x0600, 0x2000, 0x0505, 0x0404);
  EXPECT_EQ(*cell(4, 4), 'E');
}

TEST(Video, WriteAndReadCharactersAtTheCursor) {
  start_machine("colour");
  int10(0x0200, 0, 0, 0x004E);
  // The start is row 0, column 78, so two copies end that row and two begin the next.
  int10(0x0941, 0x001F, 4);  // 'A' in 1Fh, four times, over the row's end
  EXPECT_EQ(row_text(0, 78, 2), "AA");
  EXPECT_EQ(row_text(1, 0, 3), "AA ");
  EXPECT_EQ(cell(1, 1)[1], 0x1F);
  EXPECT_EQ(int10(0x0300).dx, 0x004E);  // the cursor does not move
  int10(0x0A42, 0x0000, 1);             // 'B', attribute kept
  EXPECT_EQ(*cell(0, 78), 'B');
  EXPECT_EQ(cell(0, 78)[1], 0x1F);
  // Service 08h returns the attribute in AH and the character in AL, so this one value shows that
  // 'B' was written and 1Fh kept.
  EXPECT_EQ(int10(0x0800).ax, 0x1F42);
  // The last cell of the page is as far as the write goes.
  int10(0x0200, 0, 0, 0x184F);
  int10(0x0943, 0x0007, 10);
  EXPECT_EQ(*cell(24, 79), 'C');
  EXPECT_EQ(*cell(0, 0, 1), ' ');
}

TEST(Video, SetModeClearsUnlessAskedToKeepMemory) {
  start_machine("colour");
  *cell(3, 3) = 'Q';
  int10(0x0200, 0, 0, 0x0505);
  int10(0x0083);  // mode 3, memory kept
  EXPECT_EQ(*cell(3, 3), 'Q');
  // Keeping the memory does not keep the cursor: it goes home in either case.
  EXPECT_EQ(int10(0x0300).dx, 0);
  int10(0x0003);
  EXPECT_EQ(*cell(3, 3), ' ');
  // A graphics mode is recorded; the text services then draw nothing.
  int10(0x0013);
  EXPECT_EQ(reg_low(int10(0x0F00).ax), 0x13);
  int10(0x0941, 0x0007, 1);
  teletype("Z");
  // The first cell reads 0 rather than a blank in this mode, so neither the 'A' nor the 'Z' was
  // drawn.
  EXPECT_EQ(*cell(0, 0, 0), 0);
  int10(0x0003);
  EXPECT_EQ(reg_low(int10(0x0F00).ax), 3);
  // The MDA has mode 7 only.
  start_machine("mono");
  int10(0x0003);
  // The request for mode 3 leaves the mono adapter in mode 7.
  EXPECT_EQ(reg_low(int10(0x0F00).ax), 7);
}

struct IdentificationCase {
  const char* setting;
  bool combination_supported;
  // Compared only where combination_supported is true; the other cases carry 0 as a filler.
  uint8_t active_display;
  bool ega_information;
  bool hercules_bit_moves;
};

class IdentificationTest : public testing::TestWithParam<IdentificationCase> {};

TEST_P(IdentificationTest, DisplayCombinationEgaInformationAndStatusPort) {
  const IdentificationCase& c = GetParam();
  start_machine(c.setting);
  // BX goes in as FFFFh so that an adapter without this service can be recognised by registers
  // that come back untouched. The EGA query below works the same way with its BL of 10h and CX of
  // 1234h.
  const Registers combination = int10(0x1A00, 0xFFFF);
  if (c.combination_supported) {
    EXPECT_EQ(reg_low(combination.ax), 0x1A);
    EXPECT_EQ(reg_low(combination.bx), c.active_display);
  } else {
    EXPECT_EQ(combination.ax, 0x1A00);
    EXPECT_EQ(combination.bx, 0xFFFF);
  }
  const Registers ega = int10(0x1200, 0x0010, 0x1234);
  if (c.ega_information) {
    EXPECT_EQ(reg_high(ega.bx), 0);  // colour mode
    EXPECT_NE(reg_low(ega.bx), 0x10);
  } else {
    EXPECT_EQ(ega.bx, 0x0010);
    EXPECT_EQ(ega.cx, 0x1234);
  }
  // The status port follows the adapter: 3BAh for mono and Hercules, 3DAh for colour or no
  // setting.
  const uint16_t status = c.setting && std::string(c.setting) != "colour" ? 0x3BA : 0x3DA;
  // The retrace bits move within a few reads.
  uint8_t seen_or = 0, seen_and = 0xFF;
  bool hercules_moved = false;
  const uint8_t first = port_in(status);
  for (int i = 0; i < 64; ++i) {
    const uint8_t v = port_in(status);
    seen_or |= v;
    seen_and &= v;
    if ((v ^ first) & 0x80) hercules_moved = true;
  }
  // The OR collects bits that were ever 1, the AND those that were 1 in every read, so their XOR
  // leaves the bits that changed. Reads of 00h and 09h give 09h and 00h, hence 09h: both retrace
  // bits moved.
  EXPECT_EQ((seen_or ^ seen_and) & 0x09, 0x09);
  EXPECT_EQ(hercules_moved, c.hercules_bit_moves);
}

INSTANTIATE_TEST_SUITE_P(Adapters, IdentificationTest,
                         testing::Values(IdentificationCase{"colour", true, 0x08, true, false},
                                         IdentificationCase{"mono", false, 0, false, false},
                                         IdentificationCase{"hercules", false, 0, false, true}),
                         [](const testing::TestParamInfo<IdentificationCase>& info) {
                           return std::string(info.param.setting);
                         });

TEST(Video, FastConsoleOutputGoesThroughTheTeletype) {
  start_machine("colour");
  int10(0x0200, 0, 0, 0x0400);
  // Interrupt 29h takes the character in AL and no page or position; the text simply continues at
  // the cursor, with CR LF leading to row 5, column 0.
  for (char c : std::string("ok\r\n!")) {
    Registers regs;
    regs.ax = static_cast<uint8_t>(c);
    call_interrupt(0x29, regs);
  }
  EXPECT_EQ(row_text(4, 0, 2), "ok");
  EXPECT_EQ(*cell(5, 0), '!');
}

TEST(Video, BellSoundsTheSpeakerThroughTheTimer) {
  char path[] = "/tmp/sgt-tone-XXXXXX";
  // mkstemp creates the file and so reserves a unique name. The descriptor is closed at once
  // because only the path is handed on.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("SGT_TONE_LOG", path, 1);
  start_machine("colour");
  teletype("\a");
  timer_stop();
  unsetenv("SGT_TONE_LOG");
  std::ifstream log(path);
  // Both values start at 0, so an empty log fails the checks below instead of comparing unset
  // variables.
  int frequency = 0, ticks = 0;
  log >> frequency >> ticks;
  EXPECT_EQ(frequency, 896);
  EXPECT_GE(ticks, 9);
  EXPECT_EQ(*cell(0, 0), ' ');  // the bell is not a character on the screen
  std::remove(path);
}

namespace {

// Splits at line feeds only; binary mode leaves any carriage return in the line, where it would
// upset the length checks. Text after the last line feed is reported as a failure and is not
// returned.
std::vector<std::string> read_lines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::vector<std::string> lines;
  std::string text = s.str(), line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  EXPECT_TRUE(line.empty()) << "the dump ends with a line feed";
  return lines;
}

}  // namespace

TEST(Video, ScreenDumpShowsTheDisplayedPageAsUtf8AndHexAttributes) {
  start_machine("colour");
  char path[] = "/tmp/sgt-dump-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("SGT_SCREEN_DUMP", path, 1);
  // Page 1 is displayed: the dump shows it, not page 0.
  *cell(0, 0, 0) = 'X';
  int10(0x0501);
  // The length is given because the text contains a 00h byte, where a plain C string would end.
  const std::string text("\xC9\xCD Hi \x01\x00\xFF", 9);
  for (size_t i = 0; i < text.size(); ++i) {
    cell(0, int(i), 1)[0] = static_cast<uint8_t>(text[i]);
    cell(0, int(i), 1)[1] = 0x1E;
  }
  cell(24, 79, 1)[1] = 0xAB;
  video_stop();
  unsetenv("SGT_SCREEN_DUMP");

  const std::vector<std::string> lines = read_lines(path);
  // 25 rows of text, the separator and 25 rows of attributes.
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[25], "--");
  // substr counts bytes, and these 16 hold nine cells: three box or face characters of three
  // bytes, five single bytes, and FFh as a two-byte no-break space. The 00h cell appears as an
  // ordinary space.
  EXPECT_EQ(lines[0].substr(0, 16), "╔═ Hi ☺ \xC2\xA0");
  EXPECT_EQ(utf8_to_cp437(lines[0]).size(), 80u);
  for (int r = 0; r < 25; ++r) {
    size_t code_points = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; leaving them out counts characters instead
    // of bytes.
    for (unsigned char c : lines[size_t(r)]) code_points += (c & 0xC0) != 0x80;
    EXPECT_EQ(code_points, 80u) << "row " << r + 1;
    EXPECT_EQ(lines[size_t(26 + r)].size(), 160u);
  }
  EXPECT_EQ(lines[1], std::string(80, ' '));
  // Two digits per cell: nine cells of 1Eh make 18 digits, and the tenth cell still has 07h. At
  // the other end, digit 156 is where column 78 begins.
  EXPECT_EQ(lines[26].substr(0, 20), "1E1E1E1E1E1E1E1E1E07");
  EXPECT_EQ(lines[50].substr(156), "07AB");
  std::remove(path);
}

// Without the setting (unset or empty) the stop writes no file anywhere: not
// in the current directory, which is where an empty or relative name would go.
TEST(Video, NoDumpWithoutTheSetting) {
  char directory[] = "/tmp/sgt-nodump-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::filesystem::path saved = std::filesystem::current_path();
  // Relative file names now resolve inside a new, empty directory, so a stray dump would be seen.
  // The old directory has to be restored before this one is removed.
  std::filesystem::current_path(directory);
  for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
    start_machine("colour");  // unsets SGT_SCREEN_DUMP
    if (setting) setenv("SGT_SCREEN_DUMP", setting, 1);
    video_stop();
    EXPECT_TRUE(std::filesystem::is_empty(directory))
        << "a file was written with SGT_SCREEN_DUMP " << (setting ? "empty" : "unset");
  }
  unsetenv("SGT_SCREEN_DUMP");
  std::filesystem::current_path(saved);
  std::filesystem::remove_all(directory);
}

// --- ANSI console -------------------------------------------------------------

namespace {

// Passes the length along, so the text may contain any byte, and escape sequences reach the
// console in one piece.
void ansi(const std::string& text) {
  console_ansi_write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

TEST(AnsiConsole, CursorPositionColoursAndText) {
  start_machine("colour");
  ansi("\x1b[0m\x1b[5;10HHi\x1b[1;33;44mX\x1b[0mY");
  EXPECT_EQ(row_text(4, 9, 4), "HiXY");
  EXPECT_EQ(cell(4, 9)[1], 0x07);
  // Position 5;10 counts from 1 and is cell (4, 9). For X, ANSI yellow 3 is PC colour 6, which
  // bold raises to Eh, and ANSI blue 4 is PC colour 1 as background: 1Eh.
  EXPECT_EQ(cell(4, 11)[1], 0x1E);
  EXPECT_EQ(cell(4, 12)[1], 0x07);
  EXPECT_EQ(int10(0x0300).dx, 0x040D);
  // Relative moves stop at the screen's edges; s and u save and restore.
  ansi("\x1b[s\x1b[99A\x1b[3C*\x1b[u+");
  // The cursor was saved at row 4, column 13. Going up 99 stops at row 0, three to the right gives
  // column 16, and the restore puts the plus sign back at (4, 13).
  EXPECT_EQ(*cell(0, 16), '*');
  EXPECT_EQ(*cell(4, 13), '+');
  ansi("\x1b[H\x1b[2B\x1b[200C#");
  EXPECT_EQ(*cell(2, 79), '#');
}

TEST(AnsiConsole, EraseDisplayAndLine) {
  start_machine("colour");
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) *cell(r, c) = '.';
  ansi("\x1b[0;37;41m\x1b[3;5H\x1b[K");
  EXPECT_EQ(row_text(2, 0, 6), "....  ");
  // Erased cells take the current colours: white on ANSI red 1, which is PC colour 4, makes 47h.
  // The erase starts with the cursor's own cell, column 4.
  EXPECT_EQ(cell(2, 79)[1], 0x47);
  ansi("\x1b[4;5H\x1b[1K");
  // This direction includes the cursor's cell too, so columns 0 to 4 are cleared.
  EXPECT_EQ(row_text(3, 0, 6), "     .");
  ansi("\x1b[0;30;47m\x1b[2J");
  EXPECT_EQ(*cell(12, 40), ' ');
  EXPECT_EQ(cell(24, 79)[1], 0x70);
  // Erasing the whole display also sends the cursor home.
  EXPECT_EQ(int10(0x0300).dx, 0);
}

TEST(AnsiConsole, WrapsAndScrollsAtTheBottom) {
  start_machine("colour");
  *cell(1, 0) = 'K';
  ansi("\x1b[25;80HA\r\n");  // wraps past column 80, so the line feed scrolls once more
  // The wrap scrolls A from row 24 to 23, and the line feed scrolls it to 22. The K from row 1
  // passes through row 0 and is gone after the second scroll.
  EXPECT_EQ(*cell(22, 79), 'A');
  EXPECT_EQ(*cell(0, 0), ' ');
  ansi("\x1b[=7l\x1b[1;79Habc\x1b[=7h");
  // With wrapping off, the cursor stays in column 79, so c overwrites b. Wrapping is turned on
  // again for the text that follows.
  EXPECT_EQ(row_text(0, 78, 2), "ac");
  EXPECT_EQ(int10(0x0300).dx, 0x004F);
  ansi("\x1b[1;1Ha\tb");
  // From column 1 the tab goes to the next multiple of 8.
  EXPECT_EQ(*cell(0, 8), 'b');
}

TEST(AnsiConsole, ReverseConcealAndUnknownSequences) {
  start_machine("colour");
  ansi("\x1b[1;1H\x1b[0;32;41;7mR\x1b[0;8mC\x1b[0m\x1b[5zQ\x1bxZ");
  EXPECT_EQ(cell(0, 0)[1], 0x24);  // green on red reversed: red on green
  EXPECT_EQ(cell(0, 1)[1], 0x00);  // concealed: foreground as the background
  EXPECT_EQ(*cell(0, 2), 'Q');     // the unknown sequence is swallowed
  EXPECT_EQ(*cell(0, 3), 0x1B);    // an escape without '[' is shown
  EXPECT_EQ(*cell(0, 4), 'x');
}

TEST(AnsiConsole, CursorReportArrivesAsKeys) {
  start_machine("colour");
  ansi("\x1b[7;12H\x1b[6n");
  std::string reply;
  // Service 01h only looks at the keyboard buffer and sets the zero flag when it is empty. It has
  // to come first, since service 00h waits for a key; that second call also removes the key, which
  // lets the loop end.
  for (;;) {
    Registers regs;
    regs.ax = 0x0100;
    call_interrupt(0x16, regs);
    if (regs.flags & ZeroFlag) break;
    regs.ax = 0;
    call_interrupt(0x16, regs);
    reply += static_cast<char>(reg_low(regs.ax));
  }
  // The report counts from 1, like the sequence that placed the cursor.
  EXPECT_EQ(reply, "\x1b[7;12R");
}
