// Emulates DOS EXEC (interrupt 21h function 4Bh) for host programs: the child's
// command tail, working directory, environment and standard handles, its
// console output through interrupt 29h, its return code (function 4Dh) and the
// termination (function 4Ch) that the interrupt 21h hooks see.
#include "platform/dos_exec.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "platform/codepage437.h"
#include "platform/cpu.h"
#include "platform/devices.h"
#include "platform/dos_memory.h"
#include "platform/dos_names.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_process.h"
#include "platform/host_signals.h"
#include "platform/machine.h"

namespace {

constexpr uint8_t ConsoleOutputVector = 0x29;  // DOS fast console output, AL = character
constexpr uint8_t DosVector = 0x21;
constexpr uint8_t DosTerminate = 0x4C;
constexpr DosError DosInsufficientMemory = static_cast<DosError>(8);

constexpr int DefaultChildTimeoutSeconds = 600;
// How long one wait for output lasts before the machine is touched again.
constexpr int OutputWaitMilliseconds = 10;
// The host terminal mirror is brought up to date at most this often while the
// child prints, so that the window's lines show as they come.
constexpr int64_t RefreshIntervalMicroseconds = 50000;
// After the child has ended, programs it started that escaped its process group
// may still hold its output pipe; their output is read until they have been
// silent this long.
constexpr int64_t LeftoverSilenceMicroseconds = 200000;
constexpr int SigKill = 9;

int child_timeout_seconds() {
  const char* text = host_setting("SGT_CHILD_TIMEOUT");
  if (!text || !*text) return DefaultChildTimeoutSeconds;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Anything but a plain non-negative number keeps the default: a typing error
  // must not switch the limit off.
  if (*end != '\0' || value < 0) return DefaultChildTimeoutSeconds;
  return value > 24L * 3600 * 365 ? 24 * 3600 * 365 : static_cast<int>(value);
}

DosError exec_error(int failed_step, int error) {
  constexpr int StepChdir = 1;
  if (failed_step == StepChdir) return dos_path_not_found;
  switch (error) {
    case ENOENT:
      return dos_file_not_found;
    case ENOTDIR:
      return dos_path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return dos_access_denied;
    case ENOMEM:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
      return DosInsufficientMemory;
    default:  // ENOEXEC, ELIBBAD, E2BIG, ...: the file is there but no program
      return dos_invalid_format;
  }
}

DosError open_error(int error) {
  switch (error) {
    case ENOENT:
      return dos_file_not_found;
    case ENOTDIR:
      return dos_path_not_found;
    default:
      return dos_access_denied;
  }
}

// True when the last component of the DOS path names the device.
bool names_device(const std::string& path, std::string_view device) {
  return dos_device_named(path) == device;
}

// The places no program starts from (dos_exec_refuse_directory): each as a
// host path with its links resolved, and how the operator knows it. Read
// from SGT_NO_PROGRAMS when first needed, so that a child (the command
// shell) keeps what its parent refused.
struct RefusedDirectory {
  std::string dos_path;  // as registered; "" for one inherited
  std::string host;
  std::string shown;
};

constexpr const char* RefusedSetting = "SGT_NO_PROGRAMS";

// Entries of the setting are "HOST<tab>SHOWN", one a line; "%" escapes the
// three bytes that would cut them.
std::string escape_entry(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%')
      out += "%25";
    else if (c == '\t')
      out += "%09";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

std::string unescape_entry(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "%25") == 0) {
      out += '%';
      i += 2;
    } else if (text.compare(i, 3, "%09") == 0) {
      out += '\t';
      i += 2;
    } else if (text.compare(i, 3, "%0A") == 0) {
      out += '\n';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<RefusedDirectory>& refused_directories() {
  static std::vector<RefusedDirectory> list = [] {
    std::vector<RefusedDirectory> inherited;
    const char* text = host_setting(RefusedSetting);
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
      const size_t end = std::min(rest.size(), rest.find('\n'));
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(rest.size(), end + 1));
      const size_t tab = line.find('\t');
      if (tab == std::string_view::npos || tab == 0) continue;
      inherited.push_back({"", unescape_entry(std::string(line.substr(0, tab))),
                           unescape_entry(std::string(line.substr(tab + 1)))});
    }
    return inherited;
  }();
  return list;
}

// True when path is the directory or lies below it.
bool lies_in(const std::string& path, const std::string& directory) {
  if (directory.empty() || path.compare(0, directory.size(), directory) != 0) return false;
  return path.size() == directory.size() || directory.back() == '/' || path[directory.size()] == '/';
}

std::string host_parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file DOS could load a program from (not a directory).
bool is_program_file(const std::string& path) {
  uint16_t attributes = 0;
  return dos_get_attributes(path, &attributes) == dos_ok && (attributes & AttrDirectory) == 0;
}

std::string upper_extension(const std::string& path) {
  const std::string name = dos_name_part(path);
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (char& c : extension)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return extension;
}

std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  for (const std::string& entry : host_environment())
    if (entry.rfind("SGT_DRIVES=", 0) != 0 && entry.rfind("COMSPEC=", 0) != 0 &&
        entry.rfind(std::string(RefusedSetting) + "=", 0) != 0)
      env.push_back(entry);
  std::string refused;
  for (const RefusedDirectory& d : refused_directories())
    refused += escape_entry(d.host) + "\t" + escape_entry(d.shown) + "\n";
  if (!refused.empty()) env.push_back(std::string(RefusedSetting) + "=" + refused);
  env.push_back("SGT_DRIVES=" + dos_drive_table_text());
  std::string comspec;
  if (dos_get_environment("COMSPEC", &comspec)) env.push_back("COMSPEC=" + comspec);
  return env;
}

std::string host_working_directory() {
  std::string directory;
  if (dos_get_current_directory(0, &directory) != dos_ok) return "";
  const std::string dos_path =
      std::string(1, static_cast<char>('A' + dos_get_current_drive())) + ":\\" + directory;
  std::string host;
  // An unresolvable directory leaves the child in this process's host directory.
  return dos_host_path(dos_path, &host) == dos_ok ? host : "";
}

void console_output(uint8_t character) {
  Registers regs;
  regs.ax = character;
  call_interrupt(ConsoleOutputVector, regs);
}

// The child's bytes on their way to the console device. Host programs print
// UTF-8; each character becomes its code page 437 code, "?" where the code page
// has none. A byte that is not UTF-8 at all goes through as it is: it is most
// likely code page 437 already (a DOS-minded program), and nothing is lost.
// Host programs end lines with a line feed alone; the console gets carriage
// return and line feed, as a DOS program writes them (a terminal's ONLCR does
// the same), so that each line starts at the window's left edge.
struct ConsoleDecoder {
  std::string pending;  // the start of a character cut off by the end of a read
  uint8_t previous = 0;
  int column = 0;  // DOS's own count of the console column, for tab stops

  void put(uint8_t code) {
    if (code == '\n' && previous != '\r') console_output('\r');
    previous = code;
    switch (code) {
      case '\t':
        // The console device expands a tab to blanks up to the next stop of
        // eight columns, as DOS's CON does.
        do {
          console_output(' ');
        } while (++column % 8 != 0);
        return;
      case '\r':
      case '\n':
        column = 0;
        break;
      case '\b':
        if (column > 0) --column;
        break;
      case '\a':
        break;
      default:
        ++column;
    }
    console_output(code);
  }

  void feed(const uint8_t* data, size_t size) {
    pending.append(reinterpret_cast<const char*>(data), size);
    std::string_view text(pending);
    while (!text.empty()) {
      size_t length = 0;
      const int32_t c = utf8_decode(text, &length);
      if (length == 0) break;  // more bytes needed
      if (c < 0) {
        put(static_cast<uint8_t>(text[0]));
      } else {
        const int code = unicode_to_cp437(static_cast<uint32_t>(c));
        put(code < 0 ? static_cast<uint8_t>('?') : static_cast<uint8_t>(code));
      }
      text.remove_prefix(length);
    }
    pending.assign(text);
  }

  void finish() {
    for (char c : pending) put(static_cast<uint8_t>(c));
    pending.clear();
  }
};

// Runs the started child to its end: output to the console device, the machine
// touched, the time limit kept. Returns the return code.
uint8_t wait_for_child(HostChild& child) {
  const int timeout = child_timeout_seconds();
  const int64_t start = host_monotonic_microseconds();
  int64_t deadline = timeout > 0 ? start + int64_t(timeout) * 1000000 : INT64_MAX;
  bool timed_out = false;
  bool ended = false;
  int64_t last_output = start;
  int64_t last_refresh = start;
  ConsoleDecoder decoder;
  uint8_t buffer[4096];
  for (;;) {
    const long got = host_child_read(child, buffer, sizeof buffer, OutputWaitMilliseconds);
    if (got > 0) decoder.feed(buffer, static_cast<size_t>(got));
    machine_poll();
    const int64_t now = host_monotonic_microseconds();
    if (got > 0) last_output = now;
    // The operator sees the child's lines as they come: the screen mirror (or,
    // in a stand-in, the console on its standard output) is brought up to date
    // whenever the child pauses, and at least every 50 ms while it prints.
    if (got == 0 || now - last_refresh >= RefreshIntervalMicroseconds) {
      video_refresh_host();
      tool_console_flush();
      last_refresh = now;
    }
    if (!ended && host_child_has_ended(child)) {
      ended = true;
      last_output = now;
      host_child_kill(child);  // what it left running in its group
    }
    // What it started outside its group, once the child is gone: under DOS
    // nothing a program started outlives it.
    if (ended) host_end_orphans(child);
    if (got < 0) {
      if (ended) break;
      // The child closed its output (usually: it is ending now) but runs on:
      // wait for its end.
      host_child_wait_for_end(child, OutputWaitMilliseconds);
    } else if (ended && got == 0 && now - last_output >= LeftoverSilenceMicroseconds) {
      break;
    }
    // Past the limit, or when this program has been asked to stop, the
    // child is ended with everything it started.
    if (!timed_out && (now >= deadline || host_stop_requested())) {
      host_child_kill(child);
      timed_out = true;
      deadline = std::min(deadline, now);
    }
    // Past the limit nothing more is waited for, even from programs that
    // escaped the group and keep writing.
    if (timed_out && ended && now >= deadline + LeftoverSilenceMicroseconds * 5) break;
  }
  decoder.finish();
  int code = host_child_reap(child);
  // A child ended for running too long has failed, whatever it managed to return.
  if (timed_out && code == 0) code = 128 + SigKill;
  return static_cast<uint8_t>(code);
}

// The program, its arguments, environment and working directory, as every
// child gets them.
void set_program(HostChildSpec& spec, const std::string& host_program, const std::string& command_tail) {
  spec.program = host_program;
  spec.arguments.push_back(host_program);
  for (std::string& word : dos_tail_words(command_tail)) spec.arguments.push_back(std::move(word));
  spec.environment = child_environment();
  spec.working_directory = host_working_directory();
}

// True when the host program is the bundled command shell (the very file in
// the stand-ins' folder, not a copy or another shell under its name).
bool is_bundled_shell(const std::string& host_program) {
  static const std::string shell = dos_stand_in_directory() + "/COMMAND.COM";
  static HostFileInfo bundled;
  static const bool found = host_stat(shell, &bundled) == HostFileOk;
  HostFileInfo info;
  return found && host_stat(host_program, &info) == HostFileOk && info.device == bundled.device &&
         info.inode == bundled.inode;
}

// The one program a "/C" command tail of the bundled shell runs, with its own
// tail, when the line is nothing but a program and its arguments: no
// redirection, no batch file, no built-in command, nothing to expand. Such a
// line is all the shell would do before becoming the program (its last act,
// dos_exec_in_place), so the program can be started in its place: the same
// program, tail, surroundings, output, return code and termination, one
// program start fewer. False for anything else (the shell then runs).
bool single_program_of_shell(const std::string& command_tail, std::string* program, std::string* tail) {
  std::string line = command_tail.substr(0, command_tail.find('\r'));
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] != '/' || start + 1 >= line.size() ||
      (line[start + 1] != 'C' && line[start + 1] != 'c'))
    return false;
  line.erase(0, start + 2);
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == ':' || line.find_first_of("<>|%@\"") != std::string::npos)
    return false;
  const std::vector<std::string> words = dos_tail_words(line);
  if (words.empty()) return false;
  std::string verb = words[0];
  for (char& c : verb)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (verb == "REM" || verb == "EXIT" || verb.rfind("ECHO", 0) == 0) return false;
  *program = dos_find_program(words[0]);
  const std::string extension = upper_extension(*program);
  if (extension != ".COM" && extension != ".EXE") return false;
  tail->clear();
  for (size_t i = 1; i < words.size(); ++i) *tail += " " + words[i];
  return true;
}

}  // namespace

DosError dos_exec(const std::string& program, const std::string& command_tail, uint8_t* return_code) {
  return dos_exec_redirected(program, command_tail, DosExecRedirection{}, return_code);
}

DosError dos_exec_redirected(const std::string& program, const std::string& command_tail,
                             const DosExecRedirection& redirection, uint8_t* return_code) {
  if (!dos_exec_refusal(program).empty()) return dos_access_denied;
  std::string host_program;
  if (const DosError e = dos_host_path(program, &host_program); e != dos_ok) return e;
  // The bundled shell asked to run one program: that program is started in
  // its place. Should it fail to start, the shell runs after all and tells
  // the failure as it does.
  std::string direct_program, direct_tail;
  if (redirection.input.empty() && redirection.output.empty() && is_bundled_shell(host_program) &&
      single_program_of_shell(command_tail, &direct_program, &direct_tail) &&
      dos_exec_redirected(direct_program, direct_tail, redirection, return_code) == dos_ok)
    return dos_ok;

  HostChildSpec spec;
  if (!redirection.input.empty() && !names_device(redirection.input, "NUL") &&
      !names_device(redirection.input, "CON")) {
    std::string host_input;
    if (const DosError e = dos_host_path(redirection.input, &host_input); e != dos_ok) return e;
    if (const int error = host_open_input(host_input, &spec.input_fd); error != 0) return open_error(error);
  }
  if (!redirection.output.empty() && !names_device(redirection.output, "CON")) {
    std::string host_output = "/dev/null";
    DosError e = dos_ok;
    if (!names_device(redirection.output, "NUL")) e = dos_host_path(redirection.output, &host_output);
    int error = 0;
    if (e == dos_ok) error = host_open_output(host_output, redirection.append, &spec.output_fd);
    if (e != dos_ok || error != 0) {
      host_close_redirection(spec.input_fd);
      return e != dos_ok ? e : (error == ENOENT || error == ENOTDIR ? dos_path_not_found : dos_access_denied);
    }
  }
  set_program(spec, host_program, command_tail);

  // The operator sees the screen as it stands when the child starts.
  video_refresh_host();
  if (const DosError e = dos_memory_exec_begin(); e != dos_ok) {
    host_close_redirection(spec.input_fd);
    host_close_redirection(spec.output_fd);
    return e;
  }
  HostChild child;
  int failed_step = 0;
  if (const int error = host_child_start(spec, &child, &failed_step); error != 0) {
    dos_memory_exec_end();
    return exec_error(failed_step, error);
  }
  const uint8_t code = wait_for_child(child);
  video_refresh_host();
  tool_console_flush();

  Registers regs;
  regs.ax = make_word(DosTerminate, code);
  dos_child_terminating = true;
  call_interrupt(DosVector, regs);
  dos_child_terminating = false;
  dos_memory_exec_end();  // a hook that kept the call from DOS cannot keep the child's memory
  *return_code = code;
  return dos_ok;
}

DosError dos_exec_in_place(const std::string& program, const std::string& command_tail) {
  if (!host_started_as_child()) return dos_invalid_function;
  if (!dos_exec_refusal(program).empty()) return dos_access_denied;
  std::string host_program;
  if (const DosError e = dos_host_path(program, &host_program); e != dos_ok) return e;
  HostChildSpec spec;
  set_program(spec, host_program, command_tail);
  // What this program wrote so far goes first.
  tool_console_flush();
  int failed_step = 0;
  const int error = host_exec_in_place(spec, &failed_step);
  return exec_error(failed_step, error);
}

std::vector<std::string> dos_tail_words(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  for (char c : tail) {
    if (c == '\r') break;
    // A zero byte cannot be part of a host argument; it ends the word.
    if (c == ' ' || c == '\t' || c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string dos_find_program(const std::string& word) {
  std::vector<std::string> places = {word};
  if (word.find_first_of("\\/:") == std::string::npos) places.push_back("Z:\\" + word);
  const std::string extension = upper_extension(word);
  for (const std::string& place : places) {
    if (extension.empty()) {
      for (const char* e : {".COM", ".EXE", ".BAT"})
        if (is_program_file(place + e)) return place + e;
    } else if ((extension == ".COM" || extension == ".EXE" || extension == ".BAT") &&
               is_program_file(place)) {
      return place;
    }
  }
  return "";
}

void dos_exec_refuse_directory(const std::string& dos_directory, const std::string& shown) {
  if (dos_directory.empty()) return;
  std::vector<RefusedDirectory>& list = refused_directories();
  for (const RefusedDirectory& d : list)
    if (d.dos_path == dos_directory) return;  // resolved once
  std::string host;
  if (dos_host_path(dos_directory, &host) != dos_ok) return;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  // A directory not made yet is refused under the name it will have.
  std::string real;
  if (!host_real_path(host, &real)) real = host;
  const std::string text = shown + " " + dos_directory;
  list.push_back({dos_directory, real, text});
  if (real != host) list.push_back({dos_directory, host, text});
}

std::string dos_exec_refusal(const std::string& program) {
  const std::vector<RefusedDirectory>& list = refused_directories();
  if (list.empty()) return "";
  std::string host;
  if (dos_host_path(program, &host) != dos_ok) return "";
  // The program's place as named, its directory with links resolved, and the
  // file a link there leads to: a second name for a refused place is refused.
  std::vector<std::string> places = {host};
  // The directories programs start from are few (the archivers', drive Z:):
  // each is resolved once.
  static std::map<std::string, std::string> resolved_directories;
  const std::string parent = host_parent(host);
  auto known = resolved_directories.find(parent);
  if (known == resolved_directories.end()) {
    std::string real;
    if (!host_real_path(parent, &real)) real = parent;
    known = resolved_directories.emplace(parent, real).first;
  }
  places.push_back(known->second + "/" + dos_name_part(host));
  HostFileInfo info;
  std::string real;
  if (host_lstat(host, &info) == HostFileOk && info.kind == HostEntryKind::Link &&
      host_real_path(host, &real))
    places.push_back(real);
  for (const RefusedDirectory& d : list)
    for (const std::string& place : places)
      if (lies_in(host_parent(place), d.host))
        return program + " would be started from " + d.shown +
               ", which holds files of uploads; no program is started from there or below it";
  return "";
}

namespace {

// Batch files calling batch files, and shells started with "/C", followed
// this deep.
constexpr int MaxCommandNesting = 4;
constexpr uint16_t MaxBatchBytes = 0xFFF0;

std::string line_refusal(const std::string& raw_line, int depth);

// The first refusal among the commands of a batch file, as the shell would
// run them line by line.
std::string batch_refusal(const std::string& batch, int depth) {
  uint16_t handle = 0;
  if (depth > MaxCommandNesting || dos_open(batch, OpenRead, &handle) != dos_ok) return "";
  std::string text;
  char buffer[4096];
  for (;;) {
    uint16_t done = 0;
    if (dos_read(handle, buffer, sizeof buffer, &done) != dos_ok || done == 0) break;
    text.append(buffer, done);
    if (text.size() >= MaxBatchBytes) break;
  }
  dos_close(handle);
  text.resize(std::min(text.size(), text.find('\x1A')));
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.size(), text.find_first_of("\r\n", start));
    if (std::string why = line_refusal(text.substr(start, end - start), depth + 1); !why.empty()) return why;
    start = end + 1;
  }
  return "";
}

// The refusal of what one command line would start: its program as the
// shell finds it, the commands of a batch file it names, and the line a
// shell it names is given with "/C". Built-in commands, labels and a first
// word the shell would expand (a batch file's parameters) start nothing
// this can know of.
std::string line_refusal(const std::string& raw_line, int depth) {
  if (depth > MaxCommandNesting) return "";
  const size_t start = raw_line.find_first_not_of(" \t@");
  if (start == std::string::npos || raw_line[start] == ':') return "";
  const size_t end = std::min(raw_line.size(), raw_line.find_first_of(" \t<>", start));
  std::string word = raw_line.substr(start, end - start);
  std::string verb = word;
  for (char& c : verb)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (verb == "REM" || verb == "EXIT" || verb.rfind("ECHO", 0) == 0) return "";
  for (size_t at = word.find("%%"); at != std::string::npos; at = word.find("%%", at + 1)) word.erase(at, 1);
  if (word.find('%') != std::string::npos) return "";
  const std::string program = dos_find_program(word);
  if (program.empty()) return "";
  if (std::string why = dos_exec_refusal(program); !why.empty()) return why;
  if (upper_extension(program) == ".BAT") return batch_refusal(program, depth);
  const size_t rest = raw_line.find_first_not_of(" \t", end);
  if (rest != std::string::npos && rest + 1 < raw_line.size() && raw_line[rest] == '/' &&
      (raw_line[rest + 1] == 'C' || raw_line[rest + 1] == 'c'))
    return line_refusal(raw_line.substr(rest + 2), depth + 1);
  return "";
}

}  // namespace

std::string dos_command_refusal(const std::string& command_line) { return line_refusal(command_line, 0); }
