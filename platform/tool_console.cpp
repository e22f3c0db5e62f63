// The console device of a stand-in program: with no screen of its own, DOS's
// fast console output (interrupt 29h) goes to the host's standard output, code
// page 437 written as UTF-8. A stand-in's children print through it too, so a
// shell's output reaches the program that started the shell as that program's
// own children's output would.
#include <cstdio>
#include <string>

#include "platform/codepage437.h"
#include "platform/cpu.h"
#include "platform/devices.h"

namespace {

bool started = false;

// Buffered: a write per character, or per line, would wake the parent for
// every one of them. EXEC flushes whenever its child pauses (tool_console_flush).
void tool_console_output(Registers& regs) {
  std::string text;
  append_utf8(text, cp437_to_unicode(reg_low(regs.ax)));
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void tool_console_start() {
  started = true;
  install_builtin_vector(0x29, tool_console_output);
}

void tool_console_flush() {
  if (started) std::fflush(stdout);
}
