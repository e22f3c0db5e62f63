// The file-name parser (interrupt 21h function 29h): text into the drive,
// name and extension fields of a file control block.
#include "platform/dos_fcb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/exec_board.h"

namespace {

TEST(FileNameParser, NamesIntoFileControlBlocks) {
  exec_board::Board board;  // C: mapped, nothing else
  struct Case {
    const char* text;
    uint8_t options;
    uint8_t result;
    const char* fcb;  // drive digit, then name and extension
    size_t end;
  } cases[] = {
      {"-t C:\\UP\\A.ZIP", ParseSkipSeparators, 0, "0-T         ", 2},
      {"c:demo.zip rest", ParseSkipSeparators, 0, "3DEMO    ZIP", 10},
      {"  ;a*.?X", ParseSkipSeparators, 1, "0A????????X ", 8},
      {"LONGERNAME.TEXT", 0, 0, "0LONGERNATEX", 15},
      {"Q:FILE", 0, 0xFF,
       "\x11"
       "FILE       ",
       6},
      {"", ParseSkipSeparators, 0, "0           ", 0},
  };
  for (const Case& c : cases) {
    uint8_t fcb[16];
    std::memset(fcb, 0x55, sizeof fcb);
    size_t position = 0;
    EXPECT_EQ(dos_parse_filename(c.text, &position, c.options, fcb), c.result) << c.text;
    std::string got(1, static_cast<char>(fcb[0] < 10 ? '0' + fcb[0] : fcb[0]));
    got.append(reinterpret_cast<const char*>(fcb + 1), 11);
    EXPECT_EQ(got, c.fcb) << c.text;
    EXPECT_EQ(position, c.end) << c.text;
  }
  // The keep options leave what the text does not give.
  uint8_t fcb[16] = {3, 'O', 'L', 'D', ' ', ' ', ' ', ' ', ' ', 'E', 'X', 'T'};
  size_t position = 0;
  dos_parse_filename("", &position, ParseKeepDrive | ParseKeepName | ParseKeepExtension, fcb);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(fcb + 1), 11), "OLD     EXT");
  EXPECT_EQ(fcb[0], 3);
}

}  // namespace
