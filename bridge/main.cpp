// sgtbridge: the host side of SIFTGATE.COM. A PCBoard inside a DOS emulator
// cannot start a host program, so SIFTGATE.COM leaves a request in a spool
// directory the emulator shares with the host; this program runs one
// ordinary siftgate pass per request and leaves the answer beside it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/protocol.h"
#include "common/usage.h"
#include "common/verdict_json.h"
#include "platform/devices.h"
#include "platform/dos_files.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_outputs.h"
#include "platform/host_process.h"
#include "platform/host_signals.h"
#include "platform/host_spool.h"
#include "tester/pipeline/command_line.h"

namespace {

constexpr const char* Usage =
    "Usage: sgtbridge --config FILE... SPOOL...\n"
    "Runs a siftgate pass for every request that SIFTGATE.COM, inside a DOS emulator,\n"
    "leaves in one of the SPOOL directories (host directories the emulator shares),\n"
    "and leaves the answer beside it. The board's drives are SGT_DRIVES, as siftgate\n"
    "takes them; the emulator's drive letters must name the same directories.\n"
    "A pass runs only with one of the configurations named by --config (or by\n"
    "SGTBRIDGE_CONFIGS, host paths separated by blanks); a request naming any other\n"
    "SGT.CFG is refused. Each pass is logged on standard error. See sgtbridge(1).\n"
    "\n"
    "  --config FILE  a host SGT.CFG the boards' passes may use (repeatable)\n"
    "  --help         this text\n"
    "  --version      the release\n";

// A request older than this when the bridge first sees it was left by a DOS
// side that has long given up waiting: it never starts a pass.
constexpr double StaleSeconds = 30;
// Half-written requests and answers nobody fetched are removed after this.
constexpr double LeftoverSeconds = 600;
// The answer to a refused request is fetched at once by a DOS side that is
// waiting for it; one still there after this was written for junk, and goes.
constexpr double RefusedAnswerSeconds = 30;
// Without inotify the spools are looked at this often; with it, the watch
// names what changed and a whole look is only a safety net this often.
constexpr int PollMilliseconds = 250;
constexpr double WholeLookSeconds = 5;
// Leftovers are looked for this often: each look costs a stat per entry.
constexpr double SweepSeconds = 60;
constexpr int RelayMilliseconds = 5;
constexpr size_t MaxPasses = 32;
// While the bridge holds a request, ID.LIV is rewritten this often (the DOS
// side gives up after LivenessSilenceSeconds without a change).
constexpr double LivenessSeconds = LivenessRewriteSeconds;
// Passes told to end when the bridge stops are killed after this.
constexpr double StopSeconds = 20;

struct Spool {
  std::string path;  // as given
  std::string real;  // links resolved
  bool look_whole = true;
  std::vector<std::string> changed;          // names the watch reported since the last look
  std::map<std::string, double> refused;     // ids answered as refused -> when
  std::map<std::string, bool> told_waiting;  // ids logged as waiting for a free pass
  std::map<std::string, bool> told_stuck;    // ids logged as impossible to claim
};

// While a pass runs, the bridge and the DOS side hand each other the message
// files of protocol.h.
struct Pass {
  const Spool* spool = nullptr;
  std::string id;
  SpoolRequest request;
  std::string node_host;  // host directory of the request's current directory
  std::string dump;       // SGT_SCREEN_DUMP of the pass
  std::string live;       // SGT_SCREEN_LIVE of the pass
  uint64_t live_stamp = 0;
  std::string verdict;    // SGT_VERDICT of the pass
  int line_fd = -1;       // the bridge's end of the caller's line (SGT_COMn=fd:3)
  int keys_fd = -1;       // the pass's standard input
  std::string to_caller;  // read from the line, not yet handed to the DOS side
  double started = 0;
  bool ended = false;
  double ended_at = 0;
  int exit_code = 0;
  bool signalled = false;
};

// After the pass has ended, the bytes it sent the caller last still reach
// the DOS side before the answer does; a DOS side that stopped taking them
// is not waited for longer than this.
constexpr double DrainSeconds = 5;

std::vector<Spool> spools;
std::map<int, Pass> passes;  // by pid
std::string siftgate_path;
std::string private_dir;
std::vector<std::string> configs;  // host paths of the SGT.CFG files a pass may use

// The liveness files: while the bridge holds a request (from its claim to
// its answer), ID.LIV is rewritten with a counter that changes each time.
struct Liveness {
  const Spool* spool = nullptr;
  uint32_t counter = 0;
  double written = 0;
  bool told = false;  // a failed rewrite is logged once
};
std::map<std::string, Liveness> alive;  // by spool path + "/" + id

void log_line(const std::string& text) {
  std::fprintf(stderr, "sgtbridge: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string spool_file(const Spool& spool, const std::string& id, const char* extension) {
  return spool.path + "/" + id + extension;
}

// Seconds of the host's monotonic clock.
double bridge_now() { return double(host_monotonic_microseconds()) / 1e6; }

// Writes a file of the spool whole: under its temporary name (a name the DOS
// side passes over), then renamed to its own. The temporary is always a new
// file and whatever is at the name is replaced, never opened: a hard link,
// a FIFO or a link the DOS side planted is neither written through nor
// waited on.
HostError write_spool_file(const std::string& directory, const std::string& temporary,
                           const std::string& name, const std::string& text) {
  HostWholeFile how;
  how.temporary = directory + "/" + temporary;
  how.mode = 0664;
  how.through_special = false;
  return host_write_whole_file(directory + "/" + name, text, how);
}

// A setting of this process's environment; empty when unset.
std::string bridge_setting(const char* name) {
  const char* value = host_setting(name);
  return value ? value : "";
}

void write_liveness(const Spool& spool, const std::string& id, Liveness& l) {
  ++l.counter;
  l.written = bridge_now();
  const HostError error =
      write_spool_file(spool.path, id + ".LI$", id + LivenessExtension, liveness_text(l.counter));
  if (error.failed() && !std::exchange(l.told, true))
    log_line("cannot write " + spool_file(spool, id, LivenessExtension) + " (" + error.cause() + ")");
}

void start_liveness(const Spool& spool, const std::string& id) {
  Liveness& l = alive[spool.path + "/" + id];
  l.spool = &spool;
  write_liveness(spool, id, l);
}

void keep_alive() {
  const double now = bridge_now();
  for (auto& [key, l] : alive)
    if (now - l.written >= LivenessSeconds) write_liveness(*l.spool, key.substr(key.size() - 8), l);
}

void answer(const Spool& spool, const std::string& id, const SpoolAnswer& a) {
  if (const HostError error = write_spool_file(spool.path, id + ".AN$", id + ".ANS", format_answer(a));
      error.failed())
    log_line("cannot write the answer " + spool_file(spool, id, ".ANS") + " (" + error.cause() + ")");
  host_spool_unlink(spool_file(spool, id, ".RUN"));
  // After the answer: the DOS side looks for it before it looks at ID.LIV.
  alive.erase(spool.path + "/" + id);
  host_spool_unlink(spool_file(spool, id, LivenessExtension));
}

void refuse(Spool& spool, const std::string& id, const std::string& reason) {
  spool.refused[id] = bridge_now();
  log_line("refused " + spool_file(spool, id, ".REQ") + ": " + reason);
  SpoolAnswer a;
  a.exit_code = 1;
  a.write_fail_file = true;
  a.lines.push_back("SIFTGATE: the Linux side refused this request: " + reason + ".");
  answer(spool, id, a);
}

// The host directory of a DOS path through the drive table, links resolved,
// when it is a directory inside its drive's host directory.
bool host_directory_of(const std::string& dos_path, std::string* real) {
  std::string host;
  if (dos_host_path(dos_path, &host) != dos_ok) return false;
  if (!host_real_path(host, real) || !host_spool_is_directory(*real)) return false;
  std::string root;
  if (dos_host_path(dos_path.substr(0, 2) + "\\", &host) != dos_ok || !host_real_path(host, &root))
    return false;
  if (root == "/") return true;
  return *real == root || real->compare(0, root.size() + 1, root + "/") == 0;
}

// The configuration a tail names, as siftgate will open it: its first word
// (the pass's own tokeniser), a DOS path taken from the current directory
// siftgate starts in, which is the one its host working directory lies in.
// Empty when the tail is one siftgate refuses before reading any
// configuration; otherwise the reason in *reason when it is not one of the
// configurations the bridge was given.
bool config_allowed(const std::string& node_host, const std::string& tail, std::string* reason) {
  const std::string words = prepare_command_tail(tail);
  if (command_line_refused(words)) return true;
  size_t position = 0;
  const std::string name = next_token(words, position);
  std::string dos_directory, full, host, real;
  dos_files_start();
  if (!dos_path_of_host(node_host, &dos_directory) ||
      dos_set_current_drive(uint8_t(dos_directory[0] - 'A')) != dos_ok ||
      dos_chdir(dos_directory) != dos_ok || dos_full_path(name, &full) != dos_ok ||
      dos_host_path(full, &host) != dos_ok || !host_real_path(host, &real)) {
    *reason = "its configuration " + name + " is not one sgtbridge takes (not found)";
    return false;
  }
  for (const std::string& allowed : configs) {
    std::string allowed_real;
    if (host_real_path(allowed, &allowed_real) && allowed_real == real) return true;
  }
  *reason = "its configuration " + name + " (" + real + ") is not one sgtbridge takes";
  return false;
}

std::string dos_join(const std::string& directory, const std::string& name) {
  return directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

// SIFTGATE /CHECK: whether both sides see the same spool and node directory.
void answer_check(Spool& spool, const std::string& id, const SpoolRequest& r) {
  SpoolAnswer a;
  const std::string node = std::string(1, r.drive) + ":" + r.directory;
  a.lines.push_back("The Linux side answered: sgtbridge is watching " + spool.path + ".");
  std::string spool_real;
  const bool spool_ok = host_directory_of(r.spool, &spool_real) && spool_real == spool.real;
  if (spool_ok)
    a.lines.push_back("Spool " + r.spool + " is " + spool.path + " on both sides.");
  else
    a.lines.push_back("Spool " + r.spool + " is not " + spool.path + " through SGT_DRIVES=" +
                      dos_drive_table_text() + ": the emulator's mount and SGT_DRIVES disagree.");
  std::string node_real;
  const bool reachable = host_directory_of(node, &node_real);
  bool node_ok = false;
  if (reachable) {
    // The DOS side left ID.CHK holding its id in its current directory: the
    // same file seen here shows that the drive letters name the same place.
    std::string host, text;
    node_ok = dos_host_path(dos_join(node, id + ".CHK"), &host) == dos_ok &&
              host_spool_read_file(host, 64, &text, nullptr) && text.rfind("SGTCHECK " + id, 0) == 0;
  }
  if (node_ok)
    a.lines.push_back("Node directory " + node + " is " + node_real +
                      ": the same file is seen on both sides.");
  else if (reachable)
    a.lines.push_back("Node directory " + node + " is " + node_real +
                      " through SGT_DRIVES=" + dos_drive_table_text() +
                      ", but the file the DOS side wrote there is not seen:"
                      " the emulator's mount and SGT_DRIVES name different directories.");
  else
    a.lines.push_back("Node directory " + node + " is not reachable through SGT_DRIVES=" +
                      dos_drive_table_text() + ": the emulator's mount and SGT_DRIVES disagree.");
  if (!host_spool_is_executable(siftgate_path)) {
    a.lines.push_back("But " + siftgate_path + " cannot be run.");
    node_ok = false;
  }
  a.lines.push_back(spool_ok && node_ok ? "All is well: uploads will be tested."
                                        : "Uploads will fail until this is mended.");
  a.exit_code = spool_ok && node_ok ? 0 : 1;
  log_line("check from " + node + " through " + spool.path + ": " +
           (a.exit_code == 0 ? "agree" : "disagree"));
  answer(spool, id, a);
}

void start_pass(Spool& spool, const std::string& id, const SpoolRequest& r, const std::string& node_host) {
  Pass p;
  p.spool = &spool;
  p.id = id;
  p.request = r;
  p.node_host = node_host;
  p.dump = private_dir + "/" + id + ".dump";
  p.live = private_dir + "/" + id + ".live";
  p.verdict = private_dir + "/" + id + ".json";
  host_spool_unlink(p.dump);
  host_spool_unlink(p.live);
  host_spool_unlink(p.verdict);
  std::vector<std::string> environment;
  for (const std::string& e : host_environment()) {
    if (e.rfind("SGT_SCREEN_DUMP=", 0) == 0 || e.rfind("SGT_SCREEN_LIVE=", 0) == 0 ||
        e.rfind("SGT_VIDEO=", 0) == 0 || e.rfind("SGT_COM", 0) == 0 || e.rfind("SGT_VERDICT=", 0) == 0 ||
        e.rfind("SGTBRIDGE_", 0) == 0)
      continue;
    environment.push_back(e);
  }
  environment.push_back("SGT_VERDICT=" + p.verdict);
  environment.push_back("SGT_SCREEN_DUMP=" + p.dump);
  environment.push_back("SGT_SCREEN_LIVE=" + p.live);
  environment.push_back(std::string("SGT_VIDEO=") + (r.video_mode == 7 ? "mono" : "colour"));
  int line_child = -1, keys_child = -1;
  if (r.port > 0 && host_spool_socket_pair(&p.line_fd, &line_child))
    environment.push_back("SGT_COM" + std::to_string(r.port) + "=fd:3");
  host_spool_pipe(&keys_child, &p.keys_fd);
  std::vector<std::string> arguments{siftgate_path};
  for (const std::string& w : tail_arguments(r.tail)) arguments.push_back(w);
  p.started = bridge_now();
  HostChildSpec spec;
  spec.program = siftgate_path;
  spec.arguments = arguments;
  spec.environment = environment;
  spec.working_directory = node_host;
  spec.input_fd = keys_child;
  int pid = -1;
  const HostError error = host_start_apart(spec, line_child, &pid);
  host_spool_close(line_child);
  host_spool_close(keys_child);
  if (pid < 0) {
    host_spool_close(p.line_fd);
    host_spool_close(p.keys_fd);
    refuse(spool, id, "siftgate cannot be started (" + error.cause() + ")");
    return;
  }
  passes[pid] = p;
}

bool running(const Spool& spool, const std::string& id) {
  for (const auto& [pid, p] : passes)
    if (p.spool == &spool && p.id == id) return true;
  return false;
}

void take_request(Spool& spool, const std::string& id) {
  // A request under the id of a pass that still runs would share its
  // message files and its answer: it is removed, never run, never answered
  // (an answer would be taken for the running pass's).
  if (running(spool, id)) {
    log_line("refused " + spool_file(spool, id, ".REQ") + ": a pass with this id is running; removed");
    host_spool_unlink(spool_file(spool, id, ".REQ"));
    return;
  }
  // Renaming claims the request: a DOS side that gave up waiting and deletes
  // its request finds it gone. The rename never lands on a name already
  // there, so a request cannot replace the ID.RUN of a pass.
  if (const HostError error =
          host_rename_no_replace(spool_file(spool, id, ".REQ"), spool_file(spool, id, ".RUN"));
      error.failed()) {
    if (error.number == EEXIST) {
      log_line("refused " + spool_file(spool, id, ".REQ") + ": " + id + ".RUN is already there; removed");
      host_spool_unlink(spool_file(spool, id, ".REQ"));
    } else if (host_spool_exists(spool_file(spool, id, ".REQ")) && !spool.told_stuck[id]) {
      spool.told_stuck[id] = true;
      log_line("cannot take " + spool_file(spool, id, ".REQ") + " (" + error.cause() +
               "): it waits unanswered");
    }
    return;
  }
  spool.told_stuck.erase(id);
  spool.refused.erase(id);
  start_liveness(spool, id);
  std::string text;
  double age = 0;
  if (!host_spool_read_file(spool_file(spool, id, ".RUN"), MaxRequestBytes, &text, &age))
    return refuse(spool, id, "the request is not a plain file");
  if (age > StaleSeconds)
    return refuse(spool, id, "the request is stale (written " + std::to_string(int(age)) + " seconds ago)");
  SpoolRequest r;
  if (std::string reason = parse_request(text, &r); !reason.empty()) return refuse(spool, id, reason);
  if (tail_is_check(r.tail)) return answer_check(spool, id, r);
  std::string spool_real;
  if (!host_directory_of(r.spool, &spool_real) || spool_real != spool.real)
    return refuse(spool, id, "the spool " + r.spool + " is not " + spool.path + " through SGT_DRIVES");
  const std::string node = std::string(1, r.drive) + ":" + r.directory;
  std::string node_host;
  if (!host_directory_of(node, &node_host))
    return refuse(spool, id, "the current directory " + node + " is outside the drive table");
  if (std::string reason; !config_allowed(node_host, r.tail, &reason)) return refuse(spool, id, reason);
  start_pass(spool, id, r, node_host);
}

// One message file taken from the DOS side: its contents, and it is gone.
bool take_message(const Pass& p, const char* extension, std::string* text) {
  const std::string path = spool_file(*p.spool, p.id, extension);
  if (!host_spool_exists(path)) return false;
  const bool read = host_spool_read_file(path, MaxMessageBytes, text, nullptr);
  host_spool_unlink(path);
  return read;
}

void hang_up(Pass& p) {
  host_spool_close(p.line_fd);
  p.line_fd = -1;
}

// Moves what is waiting in either direction between the pass and the DOS side.
void relay(Pass& p) {
  if (p.line_fd >= 0) {
    char buffer[4096];
    long n = 0;
    while (p.to_caller.size() < 65536 &&
           (n = host_spool_read_available(p.line_fd, buffer, sizeof buffer)) > 0)
      p.to_caller.append(buffer, size_t(n));
    if (n < 0) hang_up(p);
  }
  if (!p.to_caller.empty() && !host_spool_exists(spool_file(*p.spool, p.id, ".TXB"))) {
    const size_t count = std::min(p.to_caller.size(), MaxMessageBytes);
    if (!write_spool_file(p.spool->path, p.id + ".TX$", p.id + ".TXB", p.to_caller.substr(0, count)).failed())
      p.to_caller.erase(0, count);
  }
  std::string text;
  if (take_message(p, ".RXB", &text) && p.line_fd >= 0 &&
      host_spool_write_some(p.line_fd, text.data(), text.size()) < 0)
    hang_up(p);
  if (take_message(p, ".HUP", &text) && p.line_fd >= 0) {
    log_line("node " + std::string(1, p.request.drive) + ":" + p.request.directory + " (" + p.id +
             "): the caller's carrier was lost");
    hang_up(p);
  }
  if (take_message(p, ".KEY", &text) && p.keys_fd >= 0) {
    const std::string keys = keys_to_terminal(text);
    host_spool_write_some(p.keys_fd, keys.data(), keys.size());
  }
  const uint64_t stamp = host_spool_file_stamp(p.live);
  if (stamp != 0 && stamp != p.live_stamp && !host_spool_exists(spool_file(*p.spool, p.id, ".SCN"))) {
    std::string frame;
    if (host_spool_read_file(p.live, ScreenFrameBytes, &frame, nullptr) && frame.size() == ScreenFrameBytes &&
        !write_spool_file(p.spool->path, p.id + ".SN$", p.id + ".SCN", frame).failed())
      p.live_stamp = stamp;
  }
}

void finish_pass(const Pass& p);

void end_pass(int pid, int exit_code, bool signalled) {
  auto it = passes.find(pid);
  if (it == passes.end()) return;
  it->second.ended = true;
  it->second.ended_at = bridge_now();
  it->second.exit_code = exit_code;
  it->second.signalled = signalled;
}

// Answers the passes that have ended once the caller's last bytes are out.
void finish_ended_passes() {
  for (auto it = passes.begin(); it != passes.end();) {
    Pass& p = it->second;
    if (p.ended && ((p.to_caller.empty() && !host_spool_exists(spool_file(*p.spool, p.id, ".TXB"))) ||
                    bridge_now() - p.ended_at > DrainSeconds)) {
      finish_pass(p);
      it = passes.erase(it);
    } else {
      ++it;
    }
  }
}

// The verdict the pass wrote to its SGT_VERDICT, in words for the log
// ("infected Eicar-Signature", "rejected damaged"); empty when it wrote none.
std::string verdict_words(const Pass& p) {
  std::string json;
  VerdictRecord record;
  if (!host_spool_read_file(p.verdict, 256 * 1024, &json, nullptr) || !verdict_from_json(json, &record) ||
      record.verdict.empty())
    return "";
  std::string words = record.verdict;
  if (!record.reason.empty() || !record.signature.empty()) {
    words += " (" + record.reason;
    if (!record.signature.empty()) words += (record.reason.empty() ? "" : ", ") + record.signature;
    words += ")";
  }
  return words;
}

void finish_pass(const Pass& p) {
  const int exit_code = p.exit_code;
  const bool signalled = p.signalled;
  host_spool_close(p.line_fd);
  host_spool_close(p.keys_fd);
  for (const char* extension : {".TXB", ".SCN"}) host_spool_unlink(spool_file(*p.spool, p.id, extension));
  // The final screen: the last frame the pass published as it ended (cells
  // and cursor), else its screen dump (no cursor: put below the last row).
  std::string frame, dump, cells;
  if (host_spool_read_file(p.live, ScreenFrameBytes, &frame, nullptr) && frame.size() == ScreenFrameBytes) {
    write_spool_file(p.spool->path, p.id + ".SC$", p.id + ".SCR", frame);
  } else if (host_spool_read_file(p.dump, 64 * 1024, &dump, nullptr) && screen_from_dump(dump, &cells)) {
    write_spool_file(p.spool->path, p.id + ".SC$", p.id + ".SCR",
                     format_screen(reinterpret_cast<const uint8_t*>(cells.data()), 25, 0));
  }
  const std::string verdict = verdict_words(p);
  host_spool_unlink(p.live);
  host_spool_unlink(p.dump);
  host_spool_unlink(p.verdict);
  std::string ignored;
  const bool passed = host_spool_read_file(p.node_host + "/PCBPASS.TXT", 0, &ignored, nullptr);
  const bool failed = host_spool_read_file(p.node_host + "/PCBFAIL.TXT", 0, &ignored, nullptr);
  SpoolAnswer a;
  a.exit_code = exit_code;
  // A pass ended by a signal may not have left its result file.
  a.write_fail_file = signalled;
  if (signalled) a.lines.push_back("SIFTGATE: the pass on the Linux side was stopped.");
  answer(*p.spool, p.id, a);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", bridge_now() - p.started);
  log_line(host_spool_clock_text() + " node " + std::string(1, p.request.drive) + ":" + p.request.directory +
           " (" + p.id + ") upload " + tail_upload(p.request.tail) + ": " +
           (signalled ? "PCBFAIL (the pass was stopped: the DOS side writes it)"
            : failed  ? "PCBFAIL"
            : passed  ? "PCBPASS"
                      : "no result file") +
           ", exit " + std::to_string(exit_code) + (signalled ? " (signal)" : "") +
           (verdict.empty() ? "" : ", verdict " + verdict) + ", " + seconds);
}

// Removes a leftover of the spool once it is old enough: half-written
// requests and answers nobody fetched, and the liveness file of a request no
// bridge holds any more.
void sweep(Spool& spool) {
  const double now = bridge_now();
  for (auto* told : {&spool.told_waiting, &spool.told_stuck})
    for (auto it = told->begin(); it != told->end();)
      it = host_spool_exists(spool_file(spool, it->first, ".REQ")) ? std::next(it) : told->erase(it);
  for (auto it = spool.refused.begin(); it != spool.refused.end();) {
    if (now - it->second < RefusedAnswerSeconds) {
      ++it;
      continue;
    }
    host_spool_unlink(spool_file(spool, it->first, ".ANS"));
    it = spool.refused.erase(it);
  }
  for (const std::string& name : host_spool_list(spool.path)) {
    std::string id;
    double age = 0;
    bool regular = false;
    const bool leftover = spool_name_has_id(name, ".TMP", &id) || spool_name_has_id(name, ".ANS", &id) ||
                          spool_name_has_id(name, ".SCR", &id);
    const bool liveness = name != BridgeMarkerName && spool_name_has_id(name, LivenessExtension, &id) &&
                          alive.count(spool.path + "/" + id) == 0;
    if (!leftover && !liveness) continue;
    if (host_spool_entry_age(spool.path + "/" + name, &age, &regular) && regular &&
        (age > LeftoverSeconds || (liveness && age > 2 * LivenessSilenceSeconds)))
      host_spool_unlink(spool.path + "/" + name);
  }
}

// Takes the requests among the names (every name of the spool, or those the
// watch reported).
void take_requests(Spool& spool, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string id;
    if (!spool_name_has_id(name, ".REQ", &id)) continue;
    // Beyond this many passes at once a request waits; its DOS side gives
    // up after its few seconds and fails the upload rather than overload
    // the machine.
    if (passes.size() >= MaxPasses) {
      if (!spool.told_waiting[id] && host_spool_exists(spool.path + "/" + name)) {
        spool.told_waiting[id] = true;
        log_line("request " + spool.path + "/" + name + " waits: " + std::to_string(passes.size()) +
                 " passes are running, the most at once");
      }
      // looked at again with the whole spool when a pass has ended
      continue;
    }
    spool.told_waiting.erase(id);
    if (name != id + ".REQ") {
      // Our own names are upper case; a request in lower case is taken under them.
      if (const HostError error = host_spool_rename(spool.path + "/" + name, spool_file(spool, id, ".REQ"));
          error.failed()) {
        if (host_spool_exists(spool.path + "/" + name) && !spool.told_stuck[id]) {
          spool.told_stuck[id] = true;
          log_line("cannot take " + spool.path + "/" + name + " (" + error.cause() +
                   "): it waits unanswered");
        }
        continue;
      }
    }
    if (host_spool_exists(spool_file(spool, id, ".REQ"))) take_request(spool, id);
  }
}

void look_at(Spool& spool, bool whole) {
  if (whole || spool.look_whole) {
    spool.look_whole = false;
    spool.changed.clear();
    take_requests(spool, host_spool_list(spool.path));
    return;
  }
  std::vector<std::string> names;
  names.swap(spool.changed);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  take_requests(spool, names);
}

// A bridge that died during a pass left ID.RUN behind; its DOS side is still
// waiting (or has given up) and learns that the pass did not finish.
void answer_leftovers(Spool& spool) {
  for (const std::string& name : host_spool_list(spool.path)) {
    std::string id;
    if (spool_name_has_id(name, ".RUN", &id) && name == id + ".RUN") {
      log_line("a pass of an earlier bridge did not finish: " + spool.path + "/" + name);
      SpoolAnswer a;
      a.exit_code = 1;
      a.write_fail_file = true;
      a.lines.push_back("SIFTGATE: the Linux side was restarted during this pass.");
      answer(spool, id, a);
      spool.refused[id] = bridge_now();
    }
  }
}

std::vector<std::string> blank_separated(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find_first_of(" \t\n", at);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > at) words.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return words;
}

int refuse_start(const std::string& reason) {
  log_line(reason);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv, "sgtbridge", Usage);
  std::vector<std::string> spool_paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--config") {
      if (i + 1 >= argc) {
        std::fputs(Usage, stderr);
        return 2;
      }
      configs.push_back(argv[++i]);
    } else if (arg.rfind("--config=", 0) == 0) {
      configs.push_back(arg.substr(9));
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "sgtbridge: unknown option %s\n%s", arg.c_str(), Usage);
      return 2;
    } else {
      spool_paths.push_back(arg);
    }
  }
  for (const std::string& c : blank_separated(bridge_setting("SGTBRIDGE_CONFIGS"))) configs.push_back(c);
  if (spool_paths.empty()) {
    std::fputs(Usage, stderr);
    return 2;
  }
  // Without a drive table every pass would see the whole host as C:.
  if (bridge_setting("SGT_DRIVES").empty())
    return refuse_start(
        "SGT_DRIVES is not set: name the board's drives as the emulator mounts them "
        "(SGT_DRIVES=C=/srv/bbs), in /etc/default/sgtbridge for the service");
  // Whatever runs inside the emulator can write a request, and a
  // configuration names the programs a pass runs: only the sysop's own.
  if (configs.empty())
    return refuse_start(
        "no configuration is named: give --config FILE (or SGTBRIDGE_CONFIGS) for each SGT.CFG "
        "the boards' passes may use");
  for (const std::string& c : configs) {
    std::string real, text;
    if (!host_real_path(c, &real) || !host_spool_read_file(real, 0, &text, nullptr))
      log_line("the configuration " + c + " is not a file yet: requests naming it are refused until it is");
  }
  for (const std::string& path : spool_paths) {
    Spool s;
    s.path = path;
    while (s.path.size() > 1 && s.path.back() == '/') s.path.pop_back();
    if (!host_spool_is_directory(s.path) || !host_real_path(s.path, &s.real))
      return refuse_start("the spool " + s.path + " is not a directory");
    for (const Spool& other : spools)
      if (other.real == s.real) return refuse_start("the spool " + s.path + " is named twice");
    spools.push_back(s);
  }
  // One bridge per spool: a second would answer the first one's passes.
  for (const Spool& s : spools) {
    long holder = 0;
    if (!host_spool_lock_directory(s.real, &holder))
      return refuse_start("the spool " + s.path + " is watched by another sgtbridge" +
                          (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
                          ": only one bridge may watch a spool");
    if (const HostError error = host_spool_directory_writable(s.path); error.failed())
      return refuse_start("cannot write the spool " + s.path + " (" + error.cause() +
                          "): no request there could be answered");
    log_line("the spool " + s.path + " is writable");
  }
  dos_files_start();
  siftgate_path = host_executable_directory() + "/siftgate";
  if (!host_spool_is_executable(siftgate_path)) return refuse_start(siftgate_path + " cannot be run");
  private_dir = host_spool_private_directory();
  if (private_dir.empty()) return refuse_start("no private directory for the screen dumps");
  std::vector<std::string> paths;
  for (const Spool& s : spools) paths.push_back(s.path);
  const bool watching = host_spool_watch(paths);
  for (Spool& s : spools) answer_leftovers(s);
  std::string config_list;
  for (const std::string& c : configs) config_list += (config_list.empty() ? "" : " ") + c;
  log_line(std::string("watching ") + std::to_string(spools.size()) + " spool(s) with " +
           (watching ? "inotify" : "polling") + "; drives " + dos_drive_table_text() + "; configurations " +
           config_list + "; " + siftgate_path);

  // SGTBRIDG.LIV in each spool shows SIFTGATE /CHECK that a bridge watches it.
  uint32_t marker_counter = 0;
  double marker_written = -1;
  bool stopping = false;
  double stop_at = 0, whole_at = bridge_now(), swept_at = bridge_now();
  HostSpoolChanges changes;
  while (!stopping || !passes.empty()) {
    if (!stopping && (marker_written < 0 || bridge_now() - marker_written >= LivenessSeconds)) {
      marker_written = bridge_now();
      const std::string text = liveness_text(++marker_counter);
      for (const Spool& s : spools) write_spool_file(s.path, BridgeMarkerTempName, BridgeMarkerName, text);
    }
    if (!stopping && host_stop_requested()) {
      stopping = true;
      stop_at = bridge_now();
      log_line("stopping: " + std::to_string(passes.size()) + " pass(es) are told to end");
      for (const auto& [pid, pass] : passes) host_signal_group(pid, false);
    }
    if (stopping && bridge_now() - stop_at > StopSeconds) {
      for (const auto& [pid, pass] : passes)
        if (!pass.ended) host_signal_group(pid, true);
      stop_at = bridge_now();
    }
    int pid = 0, code = 0;
    bool signalled = false;
    const size_t before = passes.size();
    while (host_reap_any_child(&pid, &code, &signalled)) end_pass(pid, code, signalled);
    for (auto& [pid, pass] : passes) relay(pass);
    finish_ended_passes();
    keep_alive();
    for (const auto& [index, name] : changes.names) spools[index].changed.push_back(name);
    const double now = bridge_now();
    // Only what the watch reported is looked at; the whole spool when the
    // watch lost events, when a pass has freed a place, and now and then
    // (without a watch, every poll interval, never every relay loop).
    const bool whole = changes.overflow || passes.size() < before ||
                       now - whole_at >= (watching ? WholeLookSeconds : PollMilliseconds / 1000.0);
    if (whole) whole_at = now;
    changes = HostSpoolChanges{};
    if (!stopping)
      for (Spool& s : spools) look_at(s, whole);
    if (now - swept_at >= SweepSeconds) {
      swept_at = now;
      for (Spool& s : spools) sweep(s);
    }
    // While passes run, their messages are looked for often: a key or a
    // caller's byte waits at most this long on the bridge.
    if (!stopping || !passes.empty())
      host_spool_wait(!passes.empty() ? RelayMilliseconds : watching ? 1000 : PollMilliseconds, &changes);
  }
  for (const Spool& s : spools) host_spool_unlink(s.path + "/" + BridgeMarkerName);
  host_spool_remove_private_directory(private_dir);
  return 0;
}
