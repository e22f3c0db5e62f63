// Placeholder until the status screen lands.
#include "tester/callerio/status_screen.h"

void set_colour_strings(RunState&) {}
void show_text(RunState&, const std::string&) {}
void show_line(RunState&, const std::string&) {}
void draw_status_screen(RunState&) {}
void show_file_name(RunState&) {}
void show_function_line(RunState&, const std::string&, bool) {}
void show_status_line(RunState&, const std::string&, bool) {}
std::string read_screen_text(int, int, int) { return ""; }
