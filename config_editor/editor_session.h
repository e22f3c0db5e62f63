// EditorSession: the state of one run of SGTCFG, owned by its driver
// (run_editor, driver.cpp) from start-up to the exit screen.
//
// Lifecycle of a run (who makes each transition):
//
//   start-up       [start_editor]      scheme chosen, start and program
//                                      directories noted, title drawn, config
//                                      path made, help loaded, SGT.CFG read
//   introduction   [show_intro]        the page loop starts on page 1
//   page 1 <-> 2   [page_loop]         F2 toggles; edit_field for each field
//   save prompt    [save_prompt]       Esc on any field leads here
//     C            -> page loop        on the page shown last, first field
//     A            -> exit screen      nothing written
//     other key    [write_editor_config]
//                  -> exit screen      when SGT.CFG was replaced
//                  -> error box, then the save prompt again, when it could
//                     not be written (the old file stays as it was)
//   exit screen    [show_exit_screen]  start directory made current again;
//                                      the program ends with exit code 0
//
// The edited values live only in `lines` until the file is written.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/sgt_config.h"

// The attributes of one of the two schemes, chosen once from the display class.
struct ColourScheme {
  bool monochrome = false;
  uint8_t value = 0x71;           // values on the pages, the field after editing, box texts and frames
  uint8_t edit = 0x0E;            // the field while it is edited
  uint8_t help_text = 0x70;       // the lines of a help section
  uint8_t default_answer = 0x4E;  // the "S" after the save prompt
};

constexpr ColourScheme ColourSchemeColour = {false, 0x71, 0x0E, 0x70, 0x4E};
constexpr ColourScheme ColourSchemeMono = {true, 0x07, 0x70, 0x0F, 0x74};

// True for the display classes that show monochrome (1, 2, 4, 6 and 8).
bool monochrome_display(int display_class);

// What the line editor keeps from one call to the next, for resume mode: the
// cursor cell, the insert flag and the cursor shape to put back at the end.
struct LineEditMemory {
  int cursor = 0;             // 0 .. width - 1, where the last call ended
  bool insert = false;        // the mode in which the last call ended
  uint16_t shape_before = 0;  // the cursor shape in force when the fresh call began
  int display_class = 7;      // 2 or lower: 14-line character cells
};

struct EditorSession {
  std::string config_path;                         // full DOS name of SGT.CFG being edited
  std::array<std::string, ConfigLineCount> lines;  // lines 1-35 at [0]-[34]; all empty at start
  ColourScheme scheme = ColourSchemeColour;        // chosen at start-up
  int display_class = 7;                           // classify_display, found once
  int page = 1;                                    // the page shown, 1 or 2
  std::string help_text;                           // SGTCFG.HLP in memory, empty without one
  std::string start_directory;                     // "C:\BBS", or "C:\" at a root
  std::string program_directory;                   // DOS directory of the program, "" when unknown
  LineEditMemory line_editor;                      // the line editor's memory between calls
};
