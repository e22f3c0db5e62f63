// sgtcheck: the tester for a Linux board's upload hook. The upload is named by
// its host path; sgtcheck gives the pass a drive of its own for the upload's
// directory, a private node and work directory inside the configured work
// directory, an 8.3 alias for a long host name, and PCBoard's node files
// made from its options; runs siftgate over it; gives the upload back under
// its own name; and tells the outcome in its exit status and a JSON verdict.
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
constexpr size_t VerdictLimit = 4 << 20;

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

int finish(Outcome& out) {
  VerdictRecord& r = out.record;
  r.program = "sgtcheck";
  if (r.verdict.empty()) r.verdict = verdict_of_reason(r.reason);
  r.seconds = elapsed();
  if (!out.options.json.empty() && !host_write_whole_file(out.options.json, verdict_to_json(r)))
    host_error_line("sgtcheck: the verdict could not be written to " + out.options.json);
  const std::string log = setting("SGT_LOG");
  if (!log.empty() && !write_verdict_log(log, "sgtcheck", verdict_log_line(r, out.upload_host, host_wall_clock_seconds())))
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

bool write_file(const std::string& path, const std::string& text) { return host_write_whole_file(path, text); }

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

// The inherited descriptors the UART settings name ("fd:N,..."): the caller's
// line, which siftgate must get as this process got it.
std::vector<int> channel_descriptors() {
  std::vector<int> fds;
  for (const std::string& entry : host_environment()) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = entry.substr(0, equals);
    if (name.rfind("SGT_COM", 0) != 0 && name.rfind("SGT_UART_", 0) != 0) continue;
    const std::string value = entry.substr(equals + 1);
    if (value.rfind("fd:", 0) != 0) continue;
    int fd = 0;
    size_t i = 3;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && fd < 100000; ++i) fd = fd * 10 + (value[i] - '0');
    if (i > 3 && fd > 2) fds.push_back(fd);
  }
  return fds;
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

int check_upload(Outcome& out) {
  const CheckOptions& o = out.options;
  if (!regular_file(o.upload)) return refuse(out, "missing", o.upload + ": no such file");
  std::string upload_real;
  if (!host_real_path(parent_of(o.upload), &upload_real)) return refuse(out, "missing", o.upload + ": its directory cannot be reached");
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
    return refuse(out, "config", "the work directory (line 2) " + config.work_dir +
                                     " is not a directory reachable through SGT_DRIVES");
  const std::string table = dos_drive_table_text();
  const char drive = free_drive(table);
  if (drive == 0) return refuse(out, "config", "SGT_DRIVES leaves no drive letter free for the upload's directory");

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
  const std::string private_dos = config.work_dir + "\\" + private_name;
  const std::string node_host = private_host + "/NODE";
  if (host_mkdir(node_host) != HostFileOk || host_mkdir(private_host + "/WORK") != HostFileOk) {
    remove_private(private_host);
    return refuse(out, "config", "the work directory " + work_host + " does not take a private directory");
  }

  // The node files a PCBoard would leave: SGT.CFG with the private node and
  // work directories, the caller, UPDESC.
  Config pass_config = config;
  pass_config.lines[0] = private_dos + "\\NODE";
  pass_config.lines[1] = private_dos + "\\WORK";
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
  const std::string known_name = !sbbs_node.empty() && !setting("SBBSFILENAME").empty() ? setting("SBBSFILENAME") : own_name;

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
      if (!regular_file(o.upload)) return refuse(out, "vanished", o.upload + " vanished before it was tested");
      return refuse(out, "work_directory", o.upload + " could not be given a DOS name in its directory");
    }
  }
  prepared = prepared && write_file(node_host + "/UPDESC", updesc_text(dos_name, today_text(), description.lines));
  std::vector<std::string> lines_before;
  for (const std::string& line : description.lines) lines_before.push_back(cp437_to_utf8(line));

  // The pass.
  std::vector<std::string> environment;
  for (const std::string& entry : host_environment()) {
    if (entry.rfind("SGT_DRIVES=", 0) == 0 || entry.rfind("SGT_VERDICT=", 0) == 0 || entry.rfind("SGT_LOG=", 0) == 0)
      continue;
    environment.push_back(entry);
  }
  environment.push_back("SGT_DRIVES=" + table + ";" + std::string(1, drive) + "=" + upload_real);
  const std::string verdict_host = node_host + "/VERDICT.JSN";
  environment.push_back("SGT_VERDICT=" + verdict_host);
  HostChildSpec spec;
  spec.program = host_executable_directory() + "/siftgate";
  spec.arguments = {spec.program, "SGT.CFG", std::string(1, drive) + ":\\" + dos_name, "UPLOAD", "UPDESC"};
  spec.environment = environment;
  spec.working_directory = node_host;
  spec.stderr_to_pipe = false;
  spec.inherited_fds = channel_descriptors();
  int output = -1;
  host_open_output(o.screen ? "/dev/stdout" : "/dev/null", false, &output);
  spec.output_fd = output;
  VerdictRecord& r = out.record;
  int status = -1;
  if (prepared) {
    HostChild child;
    int failed_step = 0;
    if (host_child_start(spec, &child, &failed_step) == 0) {
      while (!host_child_has_ended(child)) host_child_wait_for_end(child, 1000);
      status = host_child_reap(child);
    }
  } else if (output >= 0) {
    host_close_redirection(output);
  }
  std::string verdict_text;
  if (status < 0 || !host_read_whole_file(verdict_host, VerdictLimit, &verdict_text) ||
      !verdict_from_json(verdict_text, &r)) {
    r = VerdictRecord{};
    r.reason = "stopped";
    r.verdict = "error";
    host_error_line("sgtcheck: the tester " + spec.program + " ended without a verdict" +
                    (status < 0 ? std::string(" (it could not be started)") : " (status " + std::to_string(status) + ")"));
  }
  if (r.reason == "missing") {
    r.reason = "vanished";
    r.verdict = "error";
  }

  // The upload back under its own name, wherever the pass left it.
  if (r.path.empty() && !alias_host.empty() && regular_file(alias_host)) r.path = alias_host;
  if (!r.path.empty() && (!alias_host.empty() || last_component(r.path) != own_name)) {
    const std::string now = last_component(r.path);
    const std::string back = given_back_name(alias_host.empty() ? own_name : own_name, now);
    if (back != now) {
      const std::string target = parent_of(r.path) + "/" + back;
      if (host_rename_new(r.path, target)) r.path = target;
      else host_error_line("sgtcheck: " + r.path + " is kept under that name: " + back + " is taken beside it");
    }
  }
  r.name = r.path.empty() ? std::string() : last_component(r.path);
  // The report names the upload as the pass knew it; the hook knows its own name.
  if (!alias_host.empty())
    for (std::string& line : r.report)
      for (size_t at = line.find(dos_name); at != std::string::npos; at = line.find(dos_name, at + own_name.size()))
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
  if (have_description_file && r.verdict == "passed" && r.description != lines_before &&
      !host_write_whole_file(o.description_file, write_description(description, r.description)))
    host_error_line("sgtcheck: the description file " + o.description_file + " could not be written");
  if (!sbbs_node.empty() && r.verdict == "passed") {
    const DescriptionText sbbs = read_description(setting("SBBSFILEDESC"));
    const std::string name = given_back_name(known_name, r.name);
    if (!host_write_whole_file(sbbs_node + "/sbbsfile.nam", name + "\n") ||
        !host_write_whole_file(sbbs_node + "/sbbsfile.des", write_description(sbbs, r.description)))
      host_error_line("sgtcheck: sbbsfile.nam and sbbsfile.des could not be written into " + sbbs_node);
  }
  remove_private(private_host);
  r.node = sbbs_node;
  if (r.verdict == "error" || r.verdict == "not_run")
    host_error_line("sgtcheck: " + own_name + ": " + r.verdict + " (" + r.reason + ")" +
                    (r.path.empty() ? std::string() : ", now at " + r.path));
  return finish(out);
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
  return check_upload(out);
}
