// SCAN.EXE stand-in: scans every file below a directory with ClamAV.
//
//   SCAN dir\*.* [/A] [/SUB] [options...]
//   SCAN dir | file [options...]
//   SCAN --check            (whether a scan can run here; for siftgate --check)
//
// A last path component with wildcards stands for its directory; every file
// below that directory is scanned, with or without /A /SUB (scanning more than
// a pattern asks for errs on the safe side). Words starting with "/" are
// options and change nothing.
//
// ClamAV skips, and calls clean, what lies past its limits (a file deeper than
// 15 directories, larger than its size limits, an encrypted archive). So
// clamscan runs with limits past everything an extraction within its own
// limits can leave (scan_limits.h) and with alerts for encrypted archives
// and exceeded limits. When a clamd answers on the LocalSocket of the
// configuration SGT_CLAMD_CONF names (default /etc/clamav/clamd.conf), the
// daemon scans instead (its signatures stay loaded between passes), but only
// when that configuration gives the same guarantees; otherwise SCAN.EXE says
// why on standard error and runs clamscan. SCAN.EXE asks the daemon in its
// own protocol, with the reply bounded in size and time (SGT_CLAMD_TIMEOUT
// seconds, default 300), believes only a daemon running as root, this user or
// its configuration's User, and takes a scan as clean only on the daemon's
// final answer for the directory; a daemon that cannot open the files gets them
// handed over by clamdscan --fdpass. clamscan loads the signatures named by
// SGT_CLAMAV_DB (a database file or directory; without it the system's).
//
// Results (common/scan_results.h): 0 clean, 1 a virus found; above 1 the scan
// failed, and each reason has its own result, so that the tester can tell
// the operator what to do: 20 an error ClamAV reported, 21 a bad command line
// or a target that is not there, 22 no signature database, 23 an encrypted
// archive, 24 a file past the limits, 25 a clamd without a usable answer, 26
// no clamscan. An error is never reported as clean.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scan_results.h"
#include "dos_tools/shared/archive_cli.h"
#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/archive_host.h"
#include "dos_tools/shared/archive_listings.h"
#include "dos_tools/shared/clamd_replies.h"
#include "dos_tools/shared/host_tools.h"
#include "dos_tools/shared/scan_limits.h"
#include "platform/dos_names.h"
#include "platform/host_socket.h"
#include "platform/machine.h"

namespace {

// host_tool_run's result for a tool it could not start.
constexpr int HostToolNotStarted = 127;
const char* const DefaultClamdConf = "/etc/clamav/clamd.conf";
// Where clamscan looks without --database (Debian's freshclam fills it).
const char* const SystemDatabase = "/var/lib/clamav";
// A ping is answered at once by a daemon that works.
const SocketBounds PingBounds{4096, 5000};
// The replies to a scan: one per find or error and the final answer; an
// upload's files, a line each, stay far below this.
constexpr size_t MaxScanReplyBytes = size_t(16) << 20;
constexpr int DefaultClamdTimeoutSeconds = 300;

int usage() {
  print_line("Usage: SCAN path\\*.* [/A] [/SUB] [options...]");
  return ScanResultBadCommand;
}

// A line for the operator, on standard error (under SIFTGATE: the child
// window, beside the report).
void tell(const std::string& text) { host_write_error("SCAN: " + text + "\r\n"); }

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

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when the database path holds something clamscan can load: a file, or
// a directory with at least one file of a signature type. ClamAV's own
// message for an empty directory names neither the cause nor the cure.
bool database_present(const std::string& path) {
  HostNode node;
  if (!host_node_at_path(path, &node)) return false;
  if (node.kind != HostNodeKind::Directory) return true;
  const int directory = host_directory_open(path);
  if (directory < 0) return true;  // clamscan's own error will tell
  std::vector<HostNode> entries;
  const bool listed = host_directory_entries(directory, &entries);
  host_directory_close(directory);
  if (!listed) return true;
  static const char* const Types[] = {".cvd", ".cld", ".cud", ".hdb", ".hsb", ".hdu", ".hsu", ".mdb",
                                      ".msb", ".mdu", ".msu", ".ndb", ".ndu", ".ldb", ".ldu", ".idb",
                                      ".cdb", ".cat", ".crb", ".pdb", ".wdb", ".gdb", ".yar", ".yara",
                                      ".cbc", ".sdb", ".zmd", ".rmd", ".fp",  ".sfp", ".imp", ".pwdb"};
  for (const HostNode& e : entries) {
    if (e.kind != HostNodeKind::File) continue;
    for (const char* type : Types)
      if (e.name.ends_with(type)) return true;
  }
  return false;
}

// The operator's words for an exchange with the daemon that gave no answer.
std::string exchange_failure(SocketExchange outcome, const SocketBounds& bounds) {
  switch (outcome) {
    case SocketExchange::TooLong:
      return "sent more than " + std::to_string(bounds.max_reply_bytes) + " bytes";
    case SocketExchange::TimedOut:
      return "did not answer within " + std::to_string(bounds.timeout_milliseconds / 1000) + " seconds";
    case SocketExchange::BrokeOff:
      return "broke off the connection";
    default:
      return "could not be reached";
  }
}

// Who may answer on the socket: a socket path in a directory others can
// write to could be taken by any local user's program, which would then
// decide what is clean. The daemon is trusted when the kernel says it runs as
// root, as this program's user, or as the User its configuration names.
struct ClamdPeer {
  std::string socket;
  std::vector<int64_t> users;
};

ClamdPeer clamd_peer(const std::string& conf_text) {
  ClamdPeer peer;
  peer.socket = clamd_local_socket(conf_text);
  peer.users = {0, host_own_user_id()};
  const int64_t configured = host_user_id(clamd_setting(conf_text, "User"));
  if (configured >= 0) peer.users.push_back(configured);
  return peer;
}

bool trusted_peer(const ClamdPeer& peer, int64_t user) {
  for (int64_t u : peer.users)
    if (u == user) return true;
  return false;
}

std::string untrusted_peer(int64_t user) {
  return "runs as user ID " + std::to_string(user) + ", not root, this user or its configuration's User";
}

// The first bytes of a reply for the operator: printable ASCII as it is,
// anything else as \xNN, cut at 32 bytes.
std::string shown_reply(const std::string& reply) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string shown = "\"";
  for (size_t i = 0; i < reply.size() && i < 32; ++i) {
    const unsigned char c = static_cast<unsigned char>(reply[i]);
    if (c >= 0x20 && c < 0x7F) {
      shown += char(c);
    } else {
      shown += "\\x";
      shown += Hex[c >> 4];
      shown += Hex[c & 15];
    }
  }
  shown += reply.size() > 32 ? "\"..." : "\"";
  return reply.empty() ? "nothing" : shown + ", " + std::to_string(reply.size()) + " bytes";
}

// True when the daemon answers a ping; *why says why not when one listens on
// the socket but gives no proper answer or is not to be trusted (empty when
// nothing listens there).
bool clamd_answers(const ClamdPeer& peer, std::string* why) {
  why->clear();
  if (peer.socket.empty()) return false;
  std::string reply;
  int64_t user = -1;
  const SocketExchange outcome =
      host_socket_exchange(peer.socket, std::string("zPING\0", 6), &reply, PingBounds, &user);
  if (outcome == SocketExchange::Unreachable) return false;
  if (outcome == SocketExchange::Complete && reply == std::string("PONG\0", 5)) {
    if (trusted_peer(peer, user)) return true;
    *why = untrusted_peer(user);
    return false;
  }
  *why = outcome == SocketExchange::Complete
             ? "answered its ping with something other than PONG (" + shown_reply(reply) + ")"
             : exchange_failure(outcome, PingBounds);
  return false;
}

int clamd_timeout_seconds() {
  const std::string text = setting("SGT_CLAMD_TIMEOUT", "");
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value > 0 && value < 86400 ? int(value)
                                                                     : DefaultClamdTimeoutSeconds;
}

// The daemon's scan of everything below host, in its own protocol: clamd
// opens the files itself and takes them one after another (for the small
// files of an upload faster than spreading them over its threads), and sends
// one reply per find or error and "<host>: OK" at the end of a clean scan.
// Only that last reply makes the scan clean: a daemon that goes away before
// it, floods, stalls or answers what is no answer of clamd's leaves a failure,
// never a clean result. *errors is set when a reply was an error (a file it
// could not open, for one). The replies go to *output.
int clamd_contscan(const ClamdPeer& peer, const std::string& host, std::string* output, bool* errors) {
  const std::string& socket = peer.socket;
  std::string replies;
  const SocketBounds bounds{MaxScanReplyBytes, clamd_timeout_seconds() * 1000};
  int64_t user = -1;
  const SocketExchange outcome =
      host_socket_exchange(socket, "zCONTSCAN " + host + std::string(1, '\0'), &replies, bounds, &user);
  const ClamdVerdict verdict = clamd_verdict(replies, host, outcome == SocketExchange::Complete);
  *errors = verdict.errors;
  *output = verdict.report;
  if (user >= 0 && !trusted_peer(peer, user)) {
    output->clear();
    tell("clamd on " + socket + " " + untrusted_peer(user) + "; the scan failed");
    return ScanResultDaemonFailed;
  }
  if (outcome == SocketExchange::TooLong || outcome == SocketExchange::TimedOut) {
    tell("clamd on " + socket + " " + exchange_failure(outcome, bounds) + "; the scan failed");
    return ScanResultDaemonFailed;
  }
  if (verdict.garbled) {
    tell("clamd on " + socket + " answered what is no answer of clamd's; the scan failed");
    return ScanResultDaemonFailed;
  }
  if (verdict.result == ScanResultFound) return classify_finds(verdict.report);
  if (verdict.result == ScanResultClean) return ScanResultClean;
  if (!verdict.errors) {
    tell("clamd on " + socket + " " +
         (outcome == SocketExchange::Complete ? std::string("ended without its final answer")
                                              : exchange_failure(outcome, bounds)) +
         "; the scan failed");
    return ScanResultDaemonFailed;
  }
  return ScanResultError;
}

// The same through clamdscan, which opens each file and hands it over: for a
// daemon that cannot open the files itself (one running as another user).
int clamd_pass_files(const std::string& clamd_conf, const std::string& host, std::string* output) {
  HostToolRun run;
  run.capture_output = true;
  run.arguments = {ClamdscanTool, "--config-file=" + clamd_conf, "--fdpass", "--infected", "--no-summary",
                   host};
  output->clear();
  const int result = host_tool_run(run, output);
  if (result == ScanResultClean) return result;
  if (result == ScanResultFound) return classify_finds(*output);
  tell("clamdscan ended with " + std::to_string(result) + "; its report says why");
  return ScanResultError;
}

// clamscan over host, with the database and the limits.
int clamscan(const std::string& host, const ScanLimits& limits, std::string* output) {
  HostNode tool;
  if (!host_node_at_path(ClamscanTool, &tool)) {
    tell(std::string(ClamscanTool) + " is not there; install clamav");
    return ScanResultNotInstalled;
  }
  const std::string database = setting("SGT_CLAMAV_DB", "");
  if (!database_present(database.empty() ? SystemDatabase : database)) {
    tell("no signature database in " + (database.empty() ? std::string(SystemDatabase) : database) +
         (database.empty() ? "; run freshclam or set SGT_CLAMAV_DB" : "; set SGT_CLAMAV_DB to one"));
    return ScanResultNoDatabase;
  }
  // Links are never followed.
  HostToolRun run;
  run.capture_output = true;
  run.arguments = {ClamscanTool,
                   "--recursive",
                   "--infected",
                   "--no-summary",
                   "--follow-dir-symlinks=0",
                   "--follow-file-symlinks=0"};
  for (const std::string& a : clamscan_limit_arguments(limits)) run.arguments.push_back(a);
  if (!database.empty()) run.arguments.push_back("--database=" + database);
  run.arguments.push_back(host);
  const int result = host_tool_run(run, output);
  if (result == ScanResultClean) return result;
  if (result == ScanResultFound) return classify_finds(*output);
  if (result == HostToolNotStarted) {
    tell(std::string(ClamscanTool) + " could not be started; install clamav");
    return ScanResultNotInstalled;
  }
  tell("clamscan ended with " + std::to_string(result) + "; its report says why");
  return ScanResultError;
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
  if (!host_path_of(target, &host)) return ScanResultBadCommand;
  HostNode node;
  if (!host_node_at_path(host, &node) || node.kind == HostNodeKind::Other) {
    print_line("SCAN: " + target + " not found");
    return ScanResultBadCommand;
  }

  const ScanLimits limits = scan_limits_for(extract_limits_from_environment());
  const std::string clamd_conf = setting("SGT_CLAMD_CONF", DefaultClamdConf);
  const std::string conf_text = file_text(clamd_conf);
  const ClamdPeer peer = clamd_peer(conf_text);
  std::string output, why;
  int result = 0;
  bool use_clamd = clamd_answers(peer, &why);
  if (!why.empty()) tell("clamd on " + peer.socket + " " + why + "; scanning with clamscan");
  if (use_clamd) {
    const std::vector<std::string> shortfalls = clamd_shortfalls(conf_text, limits);
    if (!shortfalls.empty()) {
      std::string list;
      for (const std::string& s : shortfalls) list += (list.empty() ? "" : ", ") + s;
      tell(clamd_conf + " would let finds pass (" + list + "); scanning with clamscan");
      use_clamd = false;
    }
  }
  if (use_clamd) {
    bool errors = false;
    result = clamd_contscan(peer, host, &output, &errors);
    // Errors while the daemon still answers: files it could not open itself.
    if (result == ScanResultError && errors && clamd_answers(peer, &why))
      result = clamd_pass_files(clamd_conf, host, &output);
  } else {
    result = clamscan(host, limits, &output);
  }
  print_report(output, host, target);
  switch (result) {
    case ScanResultClean:
      print_line("SCAN: no virus found in " + target);
      break;
    case ScanResultFound:
      print_line("SCAN: virus found in " + target);
      break;
    case ScanResultEncrypted:
      print_line("SCAN: " + target + " holds an encrypted archive that could not be scanned");
      break;
    case ScanResultBeyondLimits:
      print_line("SCAN: " + target + " holds a file past the scanner's limits that could not be scanned");
      break;
    default:
      print_line("SCAN: the scanner failed (" + std::to_string(result) + "); " + target +
                 " is not known clean");
  }
  return result;
}

// SCAN --check: whether a scan can run here, for siftgate --check. One line
// per finding ("ok", "note" or "FAULT" first), result 0 when uploads can be
// scanned. The signature database is loaded once, over clamscan's own
// program file, so that a database ClamAV cannot read is found now rather
// than at the first upload.
void check_line(const char* kind, const std::string& text) {
  print_line(std::string(kind) + std::string(7 - std::string(kind).size(), ' ') + "scanner: " + text);
}

int check_scanner() {
  HostNode tool;
  if (!host_node_at_path(ClamscanTool, &tool)) {
    check_line("FAULT", std::string(ClamscanTool) + " is not there; install clamav");
    return ScanResultNotInstalled;
  }
  const std::string named = setting("SGT_CLAMAV_DB", "");
  const std::string database = named.empty() ? SystemDatabase : named;
  if (!database_present(database)) {
    check_line("FAULT",
               "no signature database in " + database +
                   (named.empty() ? "; run freshclam or set SGT_CLAMAV_DB" : "; set SGT_CLAMAV_DB to one"));
    return ScanResultNoDatabase;
  }
  HostToolRun run;
  run.capture_output = true;
  run.arguments = {ClamscanTool, "--no-summary"};
  if (!named.empty()) run.arguments.push_back("--database=" + named);
  run.arguments.push_back(ClamscanTool);
  std::string output;
  const int loaded = host_tool_run(run, &output);
  if (loaded != ScanResultClean) {
    check_line("FAULT", "clamscan cannot scan with the signature database " + database + " (it ended with " +
                            std::to_string(loaded) + ")");
    for (const std::string& line : text_lines(output))
      if (!line.empty()) check_line("FAULT", "clamscan: " + line);
    return ScanResultError;
  }
  check_line("ok", "clamscan loads the signature database " + database);

  const std::string clamd_conf = setting("SGT_CLAMD_CONF", DefaultClamdConf);
  const std::string conf_text = file_text(clamd_conf);
  const ClamdPeer peer = clamd_peer(conf_text);
  std::string why;
  if (peer.socket.empty()) {
    check_line("note",
               "no clamd socket in " + clamd_conf + ": clamscan scans, loading the signatures each pass");
  } else if (!clamd_answers(peer, &why)) {
    check_line("note", "clamd on " + peer.socket + " " + (why.empty() ? "does not answer" : why) +
                           ": clamscan scans, loading the signatures each pass");
  } else {
    const std::vector<std::string> shortfalls =
        clamd_shortfalls(conf_text, scan_limits_for(extract_limits_from_environment()));
    std::string list;
    for (const std::string& s : shortfalls) list += (list.empty() ? "" : ", ") + s;
    if (shortfalls.empty())
      check_line("ok", "clamd answers on " + peer.socket + " and its limits cover an extraction");
    else
      check_line("note", "clamd answers on " + peer.socket + " but " + clamd_conf +
                             " would let finds pass (" + list + "): clamscan scans instead");
  }
  return ScanResultClean;
}

}  // namespace

int main(int argc, char** argv) {
  machine_start_tool(argc, argv);
  const std::vector<std::string> words = command_words();
  if (words.size() == 1 && words[0] == "--check") dos_terminate(uint8_t(check_scanner()));
  const int result = run_scan(words);
  dos_terminate(uint8_t(result > 255 ? 255 : result));
}
