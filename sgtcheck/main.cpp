// sgtcheck: the tester for a Linux board's upload hook. The upload is named by
// its host path; sgtcheck gives the pass a drive of its own for the upload's
// directory, a private node and work directory inside the configured work
// directory, an 8.3 alias for a long host name, and PCBoard's node files
// made from its options; runs siftgate's pass over it in this process (one
// program start fewer than running siftgate, which is what a hook's pass
// costs beyond the pass); gives the upload back under its own name; and tells
// the outcome in its exit status and a JSON verdict.
#include <cstdio>
#include <string>
#include <vector>

#include "common/sgt_config.h"
#include "common/verdict_json.h"
#include "common/version.h"
#include "platform/codepage437.h"
#include "platform/dos_files.h"
#include "platform/host_bridge.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_process.h"
#include "platform/machine.h"
#include "sgtcheck/check.h"
#include "tester/pipeline/driver.h"
#include "tester/pipeline/verdict.h"

namespace {

constexpr const char* Usage =
    "Usage: sgtcheck [options] UPLOAD\n"
    "Tests one uploaded file (a host path) with SiftGate for a board's upload hook.\n"
    "\n"
    "  --config FILE            SGT.CFG (default /etc/siftgate/SGT.CFG); its DOS paths\n"
    "                           resolve through SGT_DRIVES\n"
    "  --description-file FILE  the upload's description, plain lines (UTF-8 or CP437);\n"
    "                           afterwards it holds the finished description\n"
    "  --caller NAME            the caller, for the report's \"Uploaded By\" line\n"
    "  --json FILE              the verdict as JSON (\"-\": standard output)\n"
    "  --screen                 show the status screen on this terminal\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 passed; 1 rejected and held; 2 infected, in the virus holding\n"
    "directory; 3 not an allowed type, held; 4 the scanner or another tool failed,\n"
    "held, not known clean; 64 usage error; 78 configuration refused.\n"
    "With SBBSNODE set (Synchronet) the name and description come from SBBSFILENAME\n"
    "and SBBSFILEDESC, and sbbsfile.nam and sbbsfile.des are written back.\n"
    "See sgtcheck(1).\n";

constexpr size_t ConfigLimit = 1 << 20;
constexpr size_t DescriptionLimit = 1 << 20;

int64_t started_us = 0;

std::string setting(const char* name) {
  std::string value;
  return dos_get_environment(name, &value) ? value : std::string();
}

std::string last_component(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string parent_of(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string hex(unsigned long value, int digits) {
  static const char* const Digits = "0123456789ABCDEF";
  std::string text(size_t(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[size_t(i)] = Digits[value & 15];
  return text;
}

double elapsed() { return double(host_monotonic_microseconds() - started_us) / 1e6; }

// What every ending shares: the JSON and the log line, then the status.
struct Outcome {
  CheckOptions options;
  std::string upload_host;  // as named on the command line
  VerdictRecord record;
};

// What the pass is run with, for the steps after it.
struct Pass {
  Outcome out;
  std::string private_host, node_host, upload_real, own_name, known_name, dos_name, alias_host, sbbs_node;
  DescriptionText description;
  bool have_description_file = false;
  std::vector<std::string> lines_before;
  bool prepared = false;
  char upload_drive = 0, node_drive = 0;
  const RunState* state = nullptr;  // the pass's, once it runs
} pass;

// The alias given back when no pass follows.
void undo_alias() {
  if (!pass.alias_host.empty()) host_rename_new(pass.alias_host, pass.out.options.upload);
}

int finish(Outcome& out) {
  VerdictRecord& r = out.record;
  r.program = "sgtcheck";
  if (r.verdict.empty()) r.verdict = verdict_of_reason(r.reason);
  r.seconds = elapsed();
  if (!out.options.json.empty() && !host_write_whole_file(out.options.json, verdict_to_json(r)))
    host_error_line("sgtcheck: the verdict could not be written to " + out.options.json);
  const std::string log = setting("SGT_LOG");
  if (!log.empty() &&
      !write_verdict_log(log, "sgtcheck", verdict_log_line(r, out.upload_host, host_wall_clock_seconds())))
    host_error_line("sgtcheck: the log " + log + " could not be written");
  return status_of_verdict(r);
}

// An ending before any pass: one line on standard error that says why.
int refuse(Outcome& out, const char* reason, const std::string& why) {
  host_error_line("sgtcheck: " + why);
  out.record = VerdictRecord{};
  out.record.reason = reason;
  out.record.verdict = verdict_of_reason(reason);
  if (std::string(reason) == "missing") out.record.verdict = "not_run";
  const int status = finish(out);
  return std::string(reason) == "missing" ? StatusUsage : status;
}

// A file of the private directory: nobody else reads it, so it is written in
// place.
bool write_file(const std::string& path, const std::string& text) {
  HostOpenFlags flags;
  flags.write = true;
  flags.create = true;
  flags.truncate = true;
  int fd = -1;
  if (host_open(path, flags, &fd) != HostFileOk) return false;
  size_t done = 0;
  const bool written = host_write(fd, text.data(), text.size(), &done) == HostFileOk && done == text.size();
  host_close(fd);
  return written;
}

// The 35 lines of SGT.CFG, counted as the tester counts them (carriage
// returns, and a last line without one).
bool read_config_lines(const std::string& path, Config* config, std::string* why) {
  std::string bytes;
  if (!host_read_whole_file(path, ConfigLimit, &bytes)) {
    *why = "the configuration " + path + " cannot be read";
    return false;
  }
  int lines = 0;
  for (const char c : bytes) lines += c == '\r';
  const size_t last_cr = bytes.find_last_of('\r');
  const std::string tail = last_cr == std::string::npos ? bytes : bytes.substr(last_cr + 1);
  if (tail.find_first_not_of('\n') != std::string::npos) ++lines;
  if (lines != ConfigLineCount) {
    *why = "the configuration " + path + " holds " + std::to_string(lines) + " lines ended by CR LF, not 35";
    return false;
  }
  ConfigLineSplitter splitter;
  split_config_bytes(*config, splitter, bytes.data(), bytes.size());
  derive_config(*config);
  return true;
}

// A drive letter the board's table leaves free, from Y: down.
char free_drive(const std::string& table) {
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    bool used = false;
    for (size_t i = 0; i + 1 < table.size(); ++i)
      if ((i == 0 || table[i - 1] == ';') && table[i] == letter && table[i + 1] == '=') used = true;
    if (!used) return letter;
  }
  return 0;
}

// Removes the private directory with everything in it.
void remove_private(const std::string& host) {
  if (host.empty()) return;
  uint64_t left = 0;
  if (host_remove_contents(host, &left) != HostFileOk || host_rmdir(host) != HostFileOk)
    host_error_line("sgtcheck: the private directory " + host + " could not be removed");
}

bool regular_file(const std::string& path) {
  HostFileInfo info;
  return host_stat(path, &info) == HostFileOk && info.kind == HostEntryKind::Regular;
}

std::string today_text() {
  const HostLocalTime t = host_local_time(host_wall_clock_seconds());
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", t.month % 100, t.day % 100, t.year % 100);
  return text;
}

// Everything before the pass. Returns the exit status of an ending before
// any pass, or -1 when the pass is to run.
int prepare_pass(Outcome& out) {
  const CheckOptions& o = out.options;
  if (!regular_file(o.upload)) return refuse(out, "missing", o.upload + ": no such file");
  std::string upload_real;
  if (!host_real_path(parent_of(o.upload), &upload_real))
    return refuse(out, "missing", o.upload + ": its directory cannot be reached");
  const std::string own_name = last_component(o.upload);
  if (upload_real.find_first_of(";=") != std::string::npos)
    return refuse(out, "usage", o.upload + ": a directory whose path holds ';' or '=' cannot be a drive");

  Config config;
  std::string why;
  if (!read_config_lines(o.config, &config, &why)) return refuse(out, "config", why);
  std::string work_host;
  HostFileInfo info;
  if (config.work_dir.empty() || dos_host_path(config.work_dir, &work_host) != dos_ok ||
      host_stat(work_host, &info) != HostFileOk || info.kind != HostEntryKind::Directory)
    return refuse(out, "config",
                  "the work directory (line 2) " + config.work_dir +
                      " is not a directory reachable through SGT_DRIVES");
  const std::string table = dos_drive_table_text();
  const char drive = free_drive(table);
  if (drive == 0)
    return refuse(out, "config", "SGT_DRIVES leaves no drive letter free for the upload's directory");

  // The private directory: a DOS name of its own inside the work directory,
  // made only when free, so that runs at the same time never share one.
  std::string private_name, private_host;
  const unsigned long pid = static_cast<unsigned long>(host_process_id());
  for (unsigned long attempt = 0; attempt < 64 && private_host.empty(); ++attempt) {
    const std::string name = "S" + hex((pid + (attempt << 24)) & 0xFFFFFFFUL, 7);
    const HostFileError e = host_mkdir(work_host + "/" + name);
    if (e == HostFileOk) {
      private_name = name;
      private_host = work_host + "/" + name;
    } else if (e != HostFileExists) {
      break;
    }
  }
  if (private_host.empty())
    return refuse(out, "config", "no private directory can be made in the work directory " + work_host);
  // The private directory is the pass's node directory; its work directory
  // lies inside it, made by the pass itself.
  const std::string node_host = private_host;

  // The node files a PCBoard would leave: SGT.CFG with the private node and
  // work directories, the caller, UPDESC.
  Config pass_config = config;
  // The work directory through a drive of its own for the private
  // directory: short paths for the lookups of the pass. (The node directory
  // stays a path of the configured drive: "X:" alone would name the current
  // directory of X:, which the pass moves into the work directory.)
  const char node_drive = free_drive(table + ";" + std::string(1, drive) + "=/");
  if (node_drive == 0) {
    remove_private(private_host);
    return refuse(out, "config", "SGT_DRIVES leaves no drive letter free for the private node directory");
  }
  pass_config.lines[0] = config.work_dir + "\\" + private_name;
  pass_config.lines[1] = std::string(1, node_drive) + ":\\WORK";
  std::string cfg;
  for (const std::string& line : pass_config.lines) cfg += line + "\r\n";
  const bool remote = !setting("SGT_COM1").empty();
  std::string caller = o.caller;
  if (caller.empty() && remote) caller = "Caller";
  bool prepared = write_file(node_host + "/SGT.CFG", cfg);
  if (!caller.empty()) {
    prepared = prepared && write_file(node_host + "/pcboard.sys", node_record_for(caller, remote));
    std::string srconfig;
    for (int i = 1; i < 32; ++i) srconfig += "\r\n";
    if (!o.caller.empty()) prepared = prepared && write_file(node_host + "/SRCONFIG", srconfig + "1\r\n");
  }

  // The description: the file named, else Synchronet's, else none.
  const std::string sbbs_node = setting("SBBSNODE");
  DescriptionText description;
  bool have_description_file = false;
  if (!o.description_file.empty()) {
    std::string bytes;
    if (!host_read_whole_file(o.description_file, DescriptionLimit, &bytes)) {
      remove_private(private_host);
      return refuse(out, "usage", "the description file " + o.description_file + " cannot be read");
    }
    description = read_description(bytes);
    have_description_file = true;
  } else if (!sbbs_node.empty()) {
    description = read_description(setting("SBBSFILEDESC"));
  }
  const std::string known_name =
      !sbbs_node.empty() && !setting("SBBSFILENAME").empty() ? setting("SBBSFILENAME") : own_name;

  // The upload under a DOS name: its own when it is one, else an alias made
  // only under a free name.
  std::string dos_name = own_name;
  std::string alias_host;
  if (!is_dos_name(own_name)) {
    for (unsigned long attempt = 0; attempt < 64 && alias_host.empty(); ++attempt) {
      const std::string prefix = "S" + hex((pid + (attempt << 24)) & 0xFFFFFFFUL, 7);
      const std::string candidate = alias_name(prefix, own_name);
      if (host_rename_new(o.upload, upload_real + "/" + candidate)) {
        dos_name = candidate;
        alias_host = upload_real + "/" + candidate;
      } else if (!regular_file(o.upload)) {
        break;
      }
    }
    if (alias_host.empty()) {
      remove_private(private_host);
      if (!regular_file(o.upload))
        return refuse(out, "vanished", o.upload + " vanished before it was tested");
      return refuse(out, "work_directory", o.upload + " could not be given a DOS name in its directory");
    }
  }
  prepared =
      prepared && write_file(node_host + "/UPDESC", updesc_text(dos_name, today_text(), description.lines));
  std::vector<std::string> lines_before;
  for (const std::string& line : description.lines) lines_before.push_back(cp437_to_utf8(line));

  // The pass, in this process: the drives for the upload's directory and
  // the private node directory; no verdict file and no log line of its own
  // (its run state is read here, and this program writes the one line).
  std::string drives = table + ";" + std::string(1, drive) + "=" + upload_real;
  drives += ";" + std::string(1, node_drive) + "=" + node_host;
  host_set_environment("SGT_DRIVES", drives);
  host_set_environment("SGT_VERDICT", "");
  host_set_environment("SGT_LOG", "");
  pass.private_host = private_host;
  pass.node_host = node_host;
  pass.upload_real = upload_real;
  pass.own_name = own_name;
  pass.known_name = known_name;
  pass.dos_name = dos_name;
  pass.alias_host = alias_host;
  pass.sbbs_node = sbbs_node;
  pass.description = description;
  pass.have_description_file = have_description_file;
  pass.lines_before = lines_before;
  pass.prepared = prepared;
  pass.upload_drive = drive;
  pass.node_drive = node_drive;
  return -1;
}

// After the pass (run by dos_terminate, whatever ended it): the verdict, the
// upload back under its own name, the description, Synchronet's files, the
// private directory gone, the exit status.
void after_pass() {
  Outcome& out = pass.out;
  const CheckOptions& o = out.options;
  const std::string& own_name = pass.own_name;
  const std::string& dos_name = pass.dos_name;
  const std::string& alias_host = pass.alias_host;
  const std::string& sbbs_node = pass.sbbs_node;
  const std::string& known_name = pass.known_name;
  const DescriptionText& description = pass.description;
  VerdictRecord& r = out.record;
  r = pass.state ? verdict_record(*pass.state) : VerdictRecord{};
  if (r.verdict.empty()) {
    r.reason = "stopped";
    r.verdict = "error";
    host_error_line("sgtcheck: the pass ended without a verdict");
  }
  if (r.reason == "missing") {
    r.reason = "vanished";
    r.verdict = "error";
  }

  // The upload back under its own name, wherever the pass left it.
  if (r.path.empty() && !alias_host.empty() && regular_file(alias_host)) r.path = alias_host;
  // (A DOS name was tested as it is: a conversion has named it already, and
  // a name the holding directory gave it stays.)
  if (!r.path.empty() && !alias_host.empty()) {
    const std::string now = last_component(r.path);
    const std::string back = given_back_name(own_name, now);
    if (back != now) {
      const std::string target = parent_of(r.path) + "/" + back;
      if (host_rename_new(r.path, target))
        r.path = target;
      else
        host_error_line("sgtcheck: " + r.path + " is kept under that name: " + back + " is taken beside it");
    }
  }
  r.name = r.path.empty() ? std::string() : last_component(r.path);
  // The report names the upload as the pass knew it; the hook knows its own name.
  if (!alias_host.empty())
    for (std::string& line : r.report)
      for (size_t at = line.find(dos_name); at != std::string::npos;
           at = line.find(dos_name, at + own_name.size()))
        line.replace(at, dos_name.size(), own_name);
  if (r.verdict == "passed" && (r.path.empty() || !regular_file(r.path))) {
    r.reason = "vanished";
    r.verdict = "error";
  }
  if (r.verdict == "passed" && !r.path.empty()) {
    std::string real;
    if (host_real_path(r.path, &real)) r.path = real;
  }

  // The finished description back to the caller's file, and to Synchronet.
  if (pass.have_description_file && r.verdict == "passed" && r.description != pass.lines_before &&
      !host_write_whole_file(o.description_file, write_description(description, r.description)))
    host_error_line("sgtcheck: the description file " + o.description_file + " could not be written");
  if (!sbbs_node.empty() && r.verdict == "passed") {
    const DescriptionText sbbs = read_description(setting("SBBSFILEDESC"));
    const std::string name = given_back_name(known_name, r.name);
    if (!host_write_whole_file(sbbs_node + "/sbbsfile.nam", name + "\n") ||
        !host_write_whole_file(sbbs_node + "/sbbsfile.des", write_description(sbbs, r.description)))
      host_error_line("sgtcheck: sbbsfile.nam and sbbsfile.des could not be written into " + sbbs_node);
  }
  remove_private(pass.private_host);
  r.node = sbbs_node;
  if (r.verdict == "error" || r.verdict == "not_run")
    host_error_line("sgtcheck: " + own_name + ": " + r.verdict + " (" + r.reason + ")" +
                    (r.path.empty() ? std::string() : ", now at " + r.path));
  machine_set_exit_code(static_cast<uint8_t>(finish(out)));
}

}  // namespace

int main(int argc, char** argv) {
  started_us = host_monotonic_microseconds();
  std::vector<std::string> words(argv + 1, argv + argc);
  Outcome out;
  std::string error;
  if (!parse_check_options(words, &out.options, &error)) {
    host_error_line("sgtcheck: " + error + " (sgtcheck --help tells the options)");
    out.record.reason = "usage";
    out.record.verdict = "not_run";
    if (!out.options.json.empty()) host_write_whole_file(out.options.json, verdict_to_json(out.record));
    return StatusUsage;
  }
  if (out.options.help) {
    std::fputs(Usage, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (out.options.version) {
    std::printf("sgtcheck (SiftGate) %s\n", SiftGateVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  out.upload_host = out.options.upload;
  char* tool_argv[] = {argv[0], nullptr};
  machine_start_tool(1, tool_argv);
  pass.out = out;
  const int refused = prepare_pass(pass.out);
  if (refused >= 0) return refused;
  if (!pass.prepared) {
    undo_alias();
    remove_private(pass.private_host);
    return refuse(pass.out, "work_directory", "the private node directory could not be written");
  }
  // No local screen unless asked for: a board's hook has no console.
  if (!pass.out.options.screen) host_quiet_standard_output();
  static char program[] = "siftgate";
  std::string config = std::string(1, pass.node_drive) + ":\\SGT.CFG";
  std::string upload = std::string(1, pass.upload_drive) + ":\\" + pass.dos_name;
  static char mode[] = "UPLOAD", updesc[] = "UPDESC";
  char* pass_argv[] = {program, config.data(), upload.data(), mode, updesc, nullptr};
  machine_start(5, pass_argv);
  machine_catch_stop_signals();
  machine_at_exit(after_pass);
  static RunState state;
  state.pauses_unseen = !pass.out.options.screen && setting("SGT_COM1").empty();  // no console, no caller
  pass.state = &state;
  run_pass(state);
}
