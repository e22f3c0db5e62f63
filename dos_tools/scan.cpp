// SCAN.EXE stand-in: scans every file below a directory with ClamAV.
//
//   SCAN dir\*.* [/A] [/SUB] [options...]
//   SCAN dir | file [options...]
//
// A last path component with wildcards stands for its directory; every file
// below that directory is scanned, with or without /A /SUB (scanning more than
// a pattern asks for errs on the safe side). Words starting with "/" are
// options and change nothing. When a clamd answers on the LocalSocket of the
// configuration SGT_CLAMD_CONF names (default /etc/clamav/clamd.conf), the
// daemon scans them: the signatures stay loaded between passes. SCAN.EXE asks
// it in its own protocol and takes a scan as clean only on the daemon's final
// answer for the directory (clamdscan reports a daemon that vanished mid-scan
// as clean); a daemon that cannot open the files gets them handed over by
// clamdscan --fdpass. Otherwise clamscan loads the signatures named by
// SGT_CLAMAV_DB (a database file or directory; without it the system's) and
// scans. Result 0 clean; 1 a virus found; greater than 1 every error:
// ClamAV's own (a missing or unreadable database, a file it could not read, a
// clamd that went away mid-scan), 127 a scanner that could not be started, 3
// a bad command line or a target that is not there. An error is never
// reported as clean.
#include <fstream>
#include <string>
#include <vector>

#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/archive_host.h"
#include "dos_tools/shared/archive_listings.h"
#include "dos_tools/shared/clamd_replies.h"
#include "dos_tools/shared/host_tools.h"
#include "platform/dos_names.h"
#include "platform/host_socket.h"
#include "platform/machine.h"

namespace {

constexpr int ResultClean = 0;
constexpr int ResultFound = 1;
constexpr int ResultBadCommand = 3;

const char* const DefaultClamdConf = "/etc/clamav/clamd.conf";

int usage() {
  print_line("Usage: SCAN path\\*.* [/A] [/SUB] [options...]");
  return ResultBadCommand;
}

// The DOS path to scan: the target word without a wildcard component.
std::string scan_target(const std::string& word) {
  const size_t start = dos_name_start(word);
  if (word.find_first_of("*?", start) == std::string::npos) return word;
  if (start == 0) return ".";
  std::string directory = word.substr(0, start);
  // "C:\WORK\" names the directory C:\WORK; "C:\" and "C:" stay the root.
  if (directory.size() > 1 && directory.back() != ':' && directory[directory.size() - 2] != ':')
    directory.pop_back();
  return directory;
}

std::string setting(const std::string& name, const std::string& otherwise) {
  std::string value;
  return dos_get_environment(name, &value) && !value.empty() ? value : otherwise;
}

// The socket of the clamd that the configuration describes (its LocalSocket
// line); empty when it names none.
std::string clamd_socket(const std::string& clamd_conf) {
  std::ifstream in(clamd_conf);
  std::string line;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 12, "LocalSocket ") != 0) continue;
    const size_t value = line.find_first_not_of(" \t", start + 12);
    const size_t end = line.find_last_not_of(" \t\r");
    if (value != std::string::npos && end >= value) return line.substr(value, end - value + 1);
  }
  return "";
}

// True when the daemon answers a ping.
bool clamd_answers(const std::string& socket) {
  std::string reply;
  return !socket.empty() && host_socket_exchange(socket, std::string("zPING\0", 6), &reply) &&
         reply.rfind("PONG", 0) == 0;
}

// The daemon's scan of everything below host, in its own protocol: clamd
// opens the files itself and takes them one after another (for the small
// files of an upload faster than spreading them over its threads), and sends
// one reply per find or error and "<host>: OK" at the end of a clean scan.
// Only that last reply makes the scan clean: a daemon that goes away before it
// leaves an error, never a clean result. *errors is set when a reply was an
// error (a file it could not open, for one). The replies go to *output.
int clamd_contscan(const std::string& socket, const std::string& host, std::string* output, bool* errors) {
  std::string replies;
  const bool complete = host_socket_exchange(socket, "zCONTSCAN " + host + std::string(1, '\0'), &replies);
  const ClamdVerdict verdict = clamd_verdict(replies, host, complete);
  *errors = verdict.errors;
  *output = verdict.report;
  return verdict.result;
}

// The same through clamdscan, which opens each file and hands it over: for a
// daemon that cannot open the files itself (one running as another user).
int clamd_pass_files(const std::string& clamd_conf, const std::string& host, std::string* output) {
  HostToolRun run;
  run.capture_output = true;
  run.arguments = {ClamdscanTool, "--config-file=" + clamd_conf, "--fdpass", "--infected", "--no-summary",
                   host};
  output->clear();
  return host_tool_run(run, output);
}

// ClamAV's report with the scanned host directory written as the DOS path the
// command line gave, so that the child window shows the names DOS knows.
void print_report(const std::string& output, const std::string& host, const std::string& dos) {
  for (std::string line : text_lines(output)) {
    if (line.rfind(host, 0) == 0) {
      std::string rest = line.substr(host.size());
      const size_t colon = rest.find(": ");
      for (size_t i = 0; i < rest.size() && i < colon; ++i)
        if (rest[i] == '/') rest[i] = '\\';
      line = dos + rest;
    }
    if (!line.empty()) print_line(line);
  }
}

int run_scan(const std::vector<std::string>& words) {
  std::string target_word;
  for (const std::string& word : words) {
    if (word[0] == '/') continue;
    if (!target_word.empty()) return usage();
    target_word = word;
  }
  if (target_word.empty()) return usage();
  const std::string target = scan_target(target_word);
  std::string host;
  if (!host_path_of(target, &host)) return ResultBadCommand;
  HostNode node;
  if (!host_node_at_path(host, &node) || node.kind == HostNodeKind::Other) {
    print_line("SCAN: " + target + " not found");
    return ResultBadCommand;
  }

  const std::string clamd_conf = setting("SGT_CLAMD_CONF", DefaultClamdConf);
  const std::string socket = clamd_socket(clamd_conf);
  std::string output;
  int result = 0;
  if (clamd_answers(socket)) {
    bool errors = false;
    result = clamd_contscan(socket, host, &output, &errors);
    // Errors while the daemon still answers: files it could not open itself.
    // A daemon gone mid-scan stays an error.
    if (result > ResultFound && errors && clamd_answers(socket))
      result = clamd_pass_files(clamd_conf, host, &output);
  } else {
    // Links are never followed, and a file past ClamAV's size or depth limits
    // is reported rather than passed unscanned as clean.
    HostToolRun run;
    run.capture_output = true;
    run.arguments = {ClamscanTool,
                     "--recursive",
                     "--infected",
                     "--no-summary",
                     "--follow-dir-symlinks=0",
                     "--follow-file-symlinks=0",
                     "--alert-exceeds-max=yes"};
    const std::string database = setting("SGT_CLAMAV_DB", "");
    if (!database.empty()) run.arguments.push_back("--database=" + database);
    run.arguments.push_back(host);
    result = host_tool_run(run, &output);
  }
  print_report(output, host, target);
  if (result == ResultClean) {
    print_line("SCAN: no virus found in " + target);
    return ResultClean;
  }
  if (result == ResultFound) {
    print_line("SCAN: virus found in " + target);
    return ResultFound;
  }
  print_line("SCAN: the scanner failed (" + std::to_string(result) + "); " + target + " is not known clean");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  machine_start_tool(argc, argv);
  const int result = run_scan(command_words());
  dos_terminate(uint8_t(result > 255 ? 255 : result));
}
