// COMMAND.COM: the command shell on drive Z:. "/C" and a command line run one
// program with its arguments, or a batch file line by line, with "<", ">" and
// ">>" redirection and the NUL device. The shell exits with the return code of
// the first program that ended under it; a command it cannot run counts as
// such a program, with DOS's EXEC error as its code (2 "Bad command or file
// name", 5 access denied, ...), so a failure never leaves the shell with 0.
//
// Programs are looked up as DOS does it: the name as given, and for a bare name
// (no drive, no directory) also on drive Z:, where the stand-ins live; a name
// without extension tries .COM, .EXE and .BAT in that order. The host's PATH is
// not a list of DOS directories and is not searched. A program found in a
// place the tester refused (where uploads' files lie, SGT_NO_PROGRAMS) is not
// run: "Access denied" with the reason, and DOS's code 5.
//
// Batch files: blank lines, REM and labels are skipped, a leading "@" is
// dropped, ECHO prints (ECHO OFF and ON are accepted and change nothing, since
// the shell does not echo commands), EXIT ends the run, %0-%9 are the batch
// file's parameters, %NAME% an environment variable and %% a percent sign. A
// batch file started from a batch file takes over, as DOS's does without CALL.
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos_exec.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/machine.h"

namespace {

constexpr int MaxBatchDepth = 16;  // batch files chaining into each other
constexpr uint16_t MaxBatchBytes = 0xFFF0;

struct Shell {
  std::optional<int> first_code;  // return code of the first program that ended
  bool exit_requested = false;
};

void console_write(const std::string& text) {
  for (char c : text) {
    Registers regs;
    regs.ax = static_cast<uint8_t>(c);
    call_interrupt(0x29, regs);
  }
}

void record(Shell& shell, int code) {
  if (!shell.first_code) shell.first_code = code;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// True when the last component of the path names the device.
bool is_device(const std::string& path, const std::string& device) {
  return dos_device_named(path) == device;
}

// One command line cut into words, with its redirections taken out.
struct Command {
  std::vector<std::string> words;
  DosExecRedirection redirection;
  bool bad_redirection = false;  // "<" or ">" without a file name
};

Command parse_command(const std::string& line) {
  Command command;
  size_t i = 0;
  auto read_word = [&]() {
    std::string word;
    while (i < line.size() && !is_blank(line[i]) && line[i] != '<' && line[i] != '>') word += line[i++];
    return word;
  };
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '<' || line[i] == '>') {
      const bool input = line[i] == '<';
      bool append = false;
      ++i;
      if (!input && i < line.size() && line[i] == '>') {
        append = true;
        ++i;
      }
      while (i < line.size() && is_blank(line[i])) ++i;
      const std::string target = read_word();
      if (target.empty()) command.bad_redirection = true;
      if (input) {
        command.redirection.input = target;
      } else {
        command.redirection.output = target;
        command.redirection.append = append;
      }
      continue;
    }
    command.words.push_back(read_word());
  }
  return command;
}

std::string extension_of(const std::string& path) {
  const std::string name = dos_name_part(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  return upper(name.substr(dot));
}

bool is_file(const std::string& path) {
  uint16_t attributes = 0;
  return dos_get_attributes(path, &attributes) == dos_ok && (attributes & AttrDirectory) == 0;
}

std::string exec_error_message(DosError error) {
  constexpr int InsufficientMemory = 8;
  if (error == dos_access_denied) return "Access denied";
  if (error == dos_invalid_format) return "Error in EXE file";
  if (error == InsufficientMemory) return "Program too big to fit in memory";
  return "Bad command or file name";
}

// ECHO: the text after the word, or an empty line for "ECHO." ("ECHO" alone and
// ECHO ON/OFF would report or set the echo state; the shell never echoes).
void run_echo(const std::string& line, const Command& command) {
  const size_t start = line.find_first_not_of(" \t");
  std::string text = line.substr(start + 4);
  if (!text.empty() && text[0] == '.') {
    text.erase(0, 1);
  } else {
    const std::string word = command.words.size() > 1 ? upper(command.words[1]) : "";
    if (command.words.size() <= 1 || ((word == "ON" || word == "OFF") && command.words.size() == 2)) return;
    if (!text.empty()) text.erase(0, 1);
  }
  // The redirections are not part of the text.
  const size_t cut = text.find_first_of("<>");
  if (cut != std::string::npos) text.resize(cut);
  if (!command.redirection.input.empty() || !command.redirection.output.empty()) {
    while (!text.empty() && is_blank(text.back())) text.pop_back();
  }
  text += "\r\n";
  const std::string& target = command.redirection.output;
  if (target.empty() || is_device(target, "CON")) {
    console_write(text);
    return;
  }
  if (is_device(target, "NUL")) return;
  uint16_t handle = 0;
  DosError e = dos_ok;
  if (command.redirection.append && dos_open(target, OpenWrite, &handle) == dos_ok) {
    uint32_t position = 0;
    e = dos_seek(handle, 0, SeekEnd, &position);
  } else {
    e = dos_create(target, 0, &handle);
    if (e != dos_ok) {
      console_write("File creation error\r\n");
      return;
    }
  }
  uint16_t done = 0;
  if (e == dos_ok) dos_write(handle, text.data(), static_cast<uint16_t>(text.size()), &done);
  dos_close(handle);
}

bool read_batch(const std::string& path, std::vector<std::string>* lines) {
  uint16_t handle = 0;
  if (dos_open(path, OpenRead | ShareDenyWrite, &handle) != dos_ok) return false;
  std::string text;
  std::vector<char> buffer(4096);
  for (;;) {
    uint16_t done = 0;
    if (dos_read(handle, buffer.data(), static_cast<uint16_t>(buffer.size()), &done) != dos_ok || done == 0)
      break;
    text.append(buffer.data(), done);
    if (text.size() >= MaxBatchBytes) break;
  }
  dos_close(handle);
  const size_t end_of_file = text.find('\x1A');
  if (end_of_file != std::string::npos) text.resize(end_of_file);
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (c == '\n' || !line.empty()) lines->push_back(line);
      line.clear();
      if (c == '\r') continue;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines->push_back(line);
  return true;
}

// %0-%9, %NAME% and %% in a batch line.
std::string expand_batch_line(const std::string& line, const std::vector<std::string>& parameters) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    const char next = line[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next >= '0' && next <= '9') {
      const size_t n = static_cast<size_t>(next - '0');
      if (n < parameters.size()) out += parameters[n];
      ++i;
    } else {
      const size_t close = line.find('%', i + 1);
      if (close == std::string::npos) {
        out += line[i];
        continue;
      }
      std::string value;
      if (dos_get_environment(upper(line.substr(i + 1, close - i - 1)), &value)) out += value;
      i = close;
    }
  }
  return out;
}

void run_line(Shell& shell, const std::string& raw_line, int depth);

void run_batch(Shell& shell, const std::string& path, const std::vector<std::string>& parameters, int depth) {
  std::vector<std::string> lines;
  if (depth > MaxBatchDepth || !read_batch(path, &lines)) {
    console_write("Batch file missing\r\n");
    record(shell, dos_file_not_found);
    return;
  }
  for (const std::string& line : lines) {
    run_line(shell, expand_batch_line(line, parameters), depth + 1);
    if (shell.exit_requested) return;
  }
}

void run_line(Shell& shell, const std::string& raw_line, int depth) {
  std::string line = raw_line;
  const size_t start = line.find_first_not_of(" \t@");
  if (start == std::string::npos) return;
  line.erase(0, start);
  if (line[0] == ':') return;  // a label
  const Command command = parse_command(line);
  if (command.words.empty()) return;
  const std::string verb = upper(command.words[0]);
  if (verb == "REM") return;
  if (verb == "ECHO" || verb.rfind("ECHO.", 0) == 0) {
    run_echo(line, command);
    return;
  }
  if (verb == "EXIT") {
    shell.exit_requested = true;
    return;
  }
  if (command.bad_redirection) {
    console_write("Syntax error\r\n");
    record(shell, dos_file_not_found);
    return;
  }
  const std::string program = dos_find_program(command.words[0]);
  if (program.empty()) {
    console_write("Bad command or file name\r\n");
    record(shell, dos_file_not_found);
    return;
  }
  // A program found where uploads' files lie (the work directory is the
  // current one) is never run, nor is the search taken further: a caller's
  // PKUNZIP.EXE must not stand in for the board's, and the sysop learns why.
  if (const std::string why = dos_exec_refusal(program); !why.empty()) {
    console_write("Access denied: " + why + "\r\n");
    record(shell, dos_access_denied);
    return;
  }
  if (extension_of(program) == ".BAT") {
    std::vector<std::string> parameters(command.words.begin(), command.words.end());
    run_batch(shell, program, parameters, depth);
    // Without CALL the batch file took over: what followed it is not run.
    shell.exit_requested = true;
    return;
  }
  const std::string& input = command.redirection.input;
  if (!input.empty() && !is_device(input, "NUL") && !is_device(input, "CON") && !is_file(input)) {
    console_write("File not found\r\n");
    record(shell, dos_file_not_found);
    return;
  }
  std::string tail;
  for (size_t i = 1; i < command.words.size(); ++i) tail += " " + command.words[i];
  // The "/C" command itself, a program without redirection, is the shell's
  // last act: the shell becomes the program, and its caller sees the same
  // output, return code and end without a program start more (every archiver
  // of a pass runs through the shell). It returns when that cannot be done.
  if (depth == 0 && command.redirection.input.empty() && command.redirection.output.empty())
    dos_exec_in_place(program, tail);
  uint8_t code = 0;
  const DosError error = dos_exec_redirected(program, tail, command.redirection, &code);
  if (error != dos_ok) {
    console_write(exec_error_message(error) + "\r\n");
    code = static_cast<uint8_t>(error);
  }
  record(shell, code);
}

}  // namespace

int main(int argc, char** argv) {
  machine_start_tool(argc, argv);
  const std::string& tail = dos_command_tail();
  const size_t start = tail.find_first_not_of(" \t");
  Shell shell;
  // Only "/C" runs anything: the shell has no interactive mode, and its
  // standard input is NUL.
  if (start != std::string::npos && tail[start] == '/' && start + 1 < tail.size() &&
      (tail[start + 1] == 'C' || tail[start + 1] == 'c')) {
    run_line(shell, tail.substr(start + 2), 0);
  }
  return shell.first_code.value_or(0);
}
