// sgtbridge: the host side of SIFTGATE.COM. A PCBoard inside a DOS emulator
// cannot start a host program, so SIFTGATE.COM leaves a request in a spool
// directory the emulator shares with the host; this program runs one
// ordinary siftgate pass per request and leaves the answer beside it.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bridge/host_bridge.h"
#include "bridge/protocol.h"
#include "common/usage.h"
#include "platform/devices.h"
#include "platform/dos_files.h"

namespace {

constexpr const char* Usage =
    "Usage: sgtbridge SPOOL...\n"
    "Runs a siftgate pass for every request that SIFTGATE.COM, inside a DOS emulator,\n"
    "leaves in one of the SPOOL directories (host directories the emulator shares),\n"
    "and leaves the answer beside it. The board's drives are SGT_DRIVES, as siftgate\n"
    "takes them; the emulator's drive letters must name the same directories.\n"
    "Each pass is logged on standard error. See sgtbridge(1).\n"
    "\n"
    "  --help     this text\n"
    "  --version  the release\n";

// A request older than this when the bridge first sees it was left by a DOS
// side that has long given up waiting: it never starts a pass.
constexpr double StaleSeconds = 30;
// Half-written requests and answers nobody fetched are removed after this.
constexpr double LeftoverSeconds = 600;
// Without inotify the spools are looked at this often; with it, this is only
// a safety net.
constexpr int PollMilliseconds = 250;
constexpr int RelayMilliseconds = 5;
constexpr size_t MaxPasses = 32;

struct Spool {
  std::string path;  // as given
  std::string real;  // links resolved
};

// While a pass runs, the bridge and the DOS side hand each other messages as
// files in the spool, each present until its reader deletes it (so a writer
// waits for the last one to be taken): ID.SCN the screen as it changed,
// ID.TXB bytes for the caller, ID.RXB bytes from the caller, ID.KEY keys
// typed on the emulator's keyboard, ID.HUP the caller's carrier lost.
struct Pass {
  const Spool* spool = nullptr;
  std::string id;
  SpoolRequest request;
  std::string node_host;  // host directory of the request's current directory
  std::string dump;       // SGT_SCREEN_DUMP of the pass
  std::string live;       // SGT_SCREEN_LIVE of the pass
  uint64_t live_stamp = 0;
  int line_fd = -1;       // the bridge's end of the caller's line (SGT_COMn=fd:3)
  int keys_fd = -1;       // the pass's standard input
  std::string to_caller;  // read from the line, not yet handed to the DOS side
  double started = 0;
  bool ended = false;
  double ended_at = 0;
  int exit_code = 0;
  bool signalled = false;
  uint32_t live_counter = 0;  // ID.LIV: the DOS side gives up after 10 s without a change
  double live_written = -1;
};

// After the pass has ended, the bytes it sent the caller last still reach
// the DOS side before the answer does; a DOS side that stopped taking them
// is not waited for longer than this.
constexpr double DrainSeconds = 5;
constexpr size_t MessageBytes = 4096;

std::vector<Spool> spools;
std::map<int, Pass> passes;  // by pid
std::string siftgate_path;
std::string private_dir;

void log_line(const std::string& text) {
  std::fprintf(stderr, "sgtbridge: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string spool_file(const Spool& spool, const std::string& id, const char* extension) {
  return spool.path + "/" + id + extension;
}

void answer(const Spool& spool, const std::string& id, const SpoolAnswer& a) {
  if (!bridge_write_whole(spool.path, id + ".AN$", id + ".ANS", format_answer(a)))
    log_line("cannot write the answer " + spool_file(spool, id, ".ANS"));
  bridge_unlink(spool_file(spool, id, ".RUN"));
}

void refuse(const Spool& spool, const std::string& id, const std::string& reason) {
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
  if (!bridge_real_path(host, real) || !bridge_is_directory(*real)) return false;
  std::string root;
  if (dos_host_path(dos_path.substr(0, 2) + "\\", &host) != dos_ok || !bridge_real_path(host, &root))
    return false;
  if (root == "/") return true;
  return *real == root || real->compare(0, root.size() + 1, root + "/") == 0;
}

std::string dos_join(const std::string& directory, const std::string& name) {
  return directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

// SIFTGATE /CHECK: whether both sides see the same spool and node directory.
void answer_check(const Spool& spool, const std::string& id, const SpoolRequest& r) {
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
              bridge_read_file(host, 64, &text, nullptr) && text.rfind("SGTCHECK " + id, 0) == 0;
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
  if (!bridge_is_executable(siftgate_path)) {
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

void start_pass(const Spool& spool, const std::string& id, const SpoolRequest& r,
                const std::string& node_host) {
  Pass p;
  p.spool = &spool;
  p.id = id;
  p.request = r;
  p.node_host = node_host;
  p.dump = private_dir + "/" + id + ".dump";
  p.live = private_dir + "/" + id + ".live";
  bridge_unlink(p.dump);
  bridge_unlink(p.live);
  std::vector<std::string> environment;
  for (const std::string& e : bridge_environment()) {
    if (e.rfind("SGT_SCREEN_DUMP=", 0) == 0 || e.rfind("SGT_SCREEN_LIVE=", 0) == 0 ||
        e.rfind("SGT_VIDEO=", 0) == 0 || e.rfind("SGT_COM", 0) == 0)
      continue;
    environment.push_back(e);
  }
  environment.push_back("SGT_SCREEN_DUMP=" + p.dump);
  environment.push_back("SGT_SCREEN_LIVE=" + p.live);
  environment.push_back(std::string("SGT_VIDEO=") + (r.video_mode == 7 ? "mono" : "colour"));
  int line_child = -1, keys_child = -1;
  if (r.port > 0 && bridge_socket_pair(&p.line_fd, &line_child))
    environment.push_back("SGT_COM" + std::to_string(r.port) + "=fd:3");
  bridge_pipe(&keys_child, &p.keys_fd);
  std::vector<std::string> arguments{siftgate_path};
  for (const std::string& w : tail_arguments(r.tail)) arguments.push_back(w);
  std::string error;
  p.started = bridge_now();
  const int pid =
      bridge_start(siftgate_path, arguments, environment, node_host, keys_child, line_child, &error);
  bridge_close(line_child);
  bridge_close(keys_child);
  if (pid < 0) {
    bridge_close(p.line_fd);
    bridge_close(p.keys_fd);
    refuse(spool, id, "siftgate cannot be started (" + error + ")");
    return;
  }
  passes[pid] = p;
}

void take_request(const Spool& spool, const std::string& id) {
  // Renaming claims the request: a second bridge on the same spool, or a DOS
  // side that gave up waiting and deletes its request, finds it gone.
  if (!bridge_rename(spool_file(spool, id, ".REQ"), spool_file(spool, id, ".RUN"))) return;
  std::string text;
  double age = 0;
  if (!bridge_read_file(spool_file(spool, id, ".RUN"), MaxRequestBytes, &text, &age))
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
  start_pass(spool, id, r, node_host);
}

// One message file taken from the DOS side: its contents, and it is gone.
bool take_message(const Pass& p, const char* extension, std::string* text) {
  const std::string path = spool_file(*p.spool, p.id, extension);
  if (!bridge_exists(path)) return false;
  const bool read = bridge_read_file(path, MessageBytes, text, nullptr);
  bridge_unlink(path);
  return read;
}

void hang_up(Pass& p) {
  bridge_close(p.line_fd);
  p.line_fd = -1;
}

// Moves what is waiting in either direction between the pass and the DOS side.
void relay(Pass& p) {
  if (p.line_fd >= 0) {
    char buffer[4096];
    long n = 0;
    while (p.to_caller.size() < 65536 && (n = bridge_read_available(p.line_fd, buffer, sizeof buffer)) > 0)
      p.to_caller.append(buffer, size_t(n));
    if (n < 0) hang_up(p);
  }
  if (!p.to_caller.empty() && !bridge_exists(spool_file(*p.spool, p.id, ".TXB"))) {
    const size_t count = std::min(p.to_caller.size(), MessageBytes);
    if (bridge_write_whole(p.spool->path, p.id + ".TX$", p.id + ".TXB", p.to_caller.substr(0, count)))
      p.to_caller.erase(0, count);
  }
  std::string text;
  if (take_message(p, ".RXB", &text) && p.line_fd >= 0 &&
      bridge_write_some(p.line_fd, text.data(), text.size()) < 0)
    hang_up(p);
  if (take_message(p, ".HUP", &text) && p.line_fd >= 0) {
    log_line("node " + std::string(1, p.request.drive) + ":" + p.request.directory + " (" + p.id +
             "): the caller's carrier was lost");
    hang_up(p);
  }
  if (take_message(p, ".KEY", &text) && p.keys_fd >= 0) {
    const std::string keys = keys_to_terminal(text);
    bridge_write_some(p.keys_fd, keys.data(), keys.size());
  }
  const uint64_t stamp = bridge_file_stamp(p.live);
  if (stamp != 0 && stamp != p.live_stamp && !bridge_exists(spool_file(*p.spool, p.id, ".SCN"))) {
    std::string frame;
    if (bridge_read_file(p.live, ScreenBytes + 2, &frame, nullptr) && frame.size() == ScreenBytes + 2 &&
        bridge_write_whole(p.spool->path, p.id + ".SN$", p.id + ".SCN", frame))
      p.live_stamp = stamp;
  }
}

void keep_alive(Pass& p) {
  if (p.live_written >= 0 && bridge_now() - p.live_written < 0.5) return;
  char text[32];
  std::snprintf(text, sizeof text, "SGTLIVE %08X\r\n", ++p.live_counter);
  p.live_written = bridge_now();
  bridge_write_whole(p.spool->path, p.id + ".LI$", p.id + ".LIV", text);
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
    if (p.ended && ((p.to_caller.empty() && !bridge_exists(spool_file(*p.spool, p.id, ".TXB"))) ||
                    bridge_now() - p.ended_at > DrainSeconds)) {
      finish_pass(p);
      it = passes.erase(it);
    } else {
      ++it;
    }
  }
}

void finish_pass(const Pass& p) {
  const int exit_code = p.exit_code;
  const bool signalled = p.signalled;
  bridge_close(p.line_fd);
  bridge_close(p.keys_fd);
  for (const char* extension : {".TXB", ".SCN"}) bridge_unlink(spool_file(*p.spool, p.id, extension));
  // The final screen: the last frame the pass published as it ended (cells
  // and cursor), else its screen dump (no cursor: put below the last row).
  std::string frame, dump, cells;
  if (bridge_read_file(p.live, ScreenBytes + 2, &frame, nullptr) && frame.size() == ScreenBytes + 2) {
    bridge_write_whole(p.spool->path, p.id + ".SC$", p.id + ".SCR", frame);
  } else if (bridge_read_file(p.dump, 64 * 1024, &dump, nullptr) && screen_from_dump(dump, &cells)) {
    bridge_write_whole(p.spool->path, p.id + ".SC$", p.id + ".SCR",
                       format_screen(reinterpret_cast<const uint8_t*>(cells.data()), 25, 0));
  }
  bridge_unlink(p.live);
  bridge_unlink(p.dump);
  std::string ignored;
  const bool passed = bridge_read_file(p.node_host + "/PCBPASS.TXT", 0, &ignored, nullptr);
  const bool failed = bridge_read_file(p.node_host + "/PCBFAIL.TXT", 0, &ignored, nullptr);
  SpoolAnswer a;
  a.exit_code = exit_code;
  // A pass ended by a signal may not have left its result file.
  a.write_fail_file = signalled;
  if (signalled) a.lines.push_back("SIFTGATE: the pass on the Linux side was stopped.");
  answer(*p.spool, p.id, a);
  bridge_unlink(spool_file(*p.spool, p.id, ".LIV"));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", bridge_now() - p.started);
  log_line(bridge_clock_text() + " node " + std::string(1, p.request.drive) + ":" + p.request.directory +
           " (" + p.id + ") upload " + tail_upload(p.request.tail) + ": " +
           (failed   ? "PCBFAIL"
            : passed ? "PCBPASS"
                     : "no result file") +
           ", exit " + std::to_string(exit_code) + (signalled ? " (signal)" : "") + ", " + seconds);
}

void look_at(const Spool& spool) {
  for (const std::string& name : bridge_list(spool.path)) {
    std::string id;
    if (spool_name_has_id(name, ".REQ", &id)) {
      // Beyond this many passes at once a request waits; its DOS side gives
      // up after its few seconds and fails the upload rather than overload
      // the machine.
      if (passes.size() >= MaxPasses) continue;
      if (name != id + ".REQ") {
        // Our own names are upper case; a request in lower case is taken under them.
        if (!bridge_rename(spool.path + "/" + name, spool_file(spool, id, ".REQ"))) continue;
      }
      take_request(spool, id);
    } else if (spool_name_has_id(name, ".TMP", &id) || spool_name_has_id(name, ".ANS", &id) ||
               spool_name_has_id(name, ".SCR", &id)) {
      std::string text;
      double age = 0;
      if (bridge_read_file(spool.path + "/" + name, 0, &text, &age) && age > LeftoverSeconds)
        bridge_unlink(spool.path + "/" + name);
    }
  }
}

// A bridge that died during a pass left ID.RUN behind; its DOS side is still
// waiting and learns that the pass did not finish.
void answer_leftovers(const Spool& spool) {
  for (const std::string& name : bridge_list(spool.path)) {
    std::string id;
    if (spool_name_has_id(name, ".RUN", &id) && name == id + ".RUN") {
      log_line("a pass of an earlier bridge did not finish: " + spool.path + "/" + name);
      SpoolAnswer a;
      a.exit_code = 1;
      a.write_fail_file = true;
      a.lines.push_back("SIFTGATE: the Linux side was restarted during this pass.");
      answer(spool, id, a);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv, "sgtbridge", Usage);
  if (argc < 2) {
    std::fputs(Usage, stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    Spool s;
    s.path = argv[i];
    while (s.path.size() > 1 && s.path.back() == '/') s.path.pop_back();
    if (!bridge_is_directory(s.path) || !bridge_real_path(s.path, &s.real)) {
      log_line("the spool " + s.path + " is not a directory");
      return 2;
    }
    spools.push_back(s);
  }
  dos_files_start();
  siftgate_path = bridge_executable_directory() + "/siftgate";
  if (!bridge_is_executable(siftgate_path)) {
    log_line(siftgate_path + " cannot be run");
    return 2;
  }
  private_dir = bridge_private_directory();
  if (private_dir.empty()) {
    log_line("no private directory for the screen dumps");
    return 2;
  }
  std::vector<std::string> paths;
  for (const Spool& s : spools) paths.push_back(s.path);
  const bool watching = bridge_watch(paths);
  for (const Spool& s : spools) answer_leftovers(s);
  log_line(std::string("watching ") + std::to_string(spools.size()) + " spool(s) with " +
           (watching ? "inotify" : "polling") + "; drives " + dos_drive_table_text() + "; " + siftgate_path);

  // SGTBRIDG.LIV in each spool shows SIFTGATE /CHECK that a bridge watches it.
  uint32_t marker_counter = 0;
  double marker_written = -1;
  bool stopping = false;
  while (!stopping || !passes.empty()) {
    if (!stopping && (marker_written < 0 || bridge_now() - marker_written >= 0.5)) {
      char text[32];
      std::snprintf(text, sizeof text, "SGTLIVE %08X\r\n", ++marker_counter);
      marker_written = bridge_now();
      for (const Spool& s : spools) bridge_write_whole(s.path, "SGTBRIDG.LI$", "SGTBRIDG.LIV", text);
    }
    if (!stopping && bridge_stop_requested()) {
      stopping = true;
      log_line("stopping: " + std::to_string(passes.size()) + " pass(es) are told to end");
      for (const auto& [pid, pass] : passes) bridge_terminate(pid);
    }
    int pid = 0, code = 0;
    bool signalled = false;
    while (bridge_reap(&pid, &code, &signalled)) end_pass(pid, code, signalled);
    for (auto& [pid, pass] : passes) {
      keep_alive(pass);
      relay(pass);
    }
    finish_ended_passes();
    if (!stopping)
      for (const Spool& s : spools) look_at(s);
    // While passes run, their messages are looked for often: a key or a
    // caller's byte waits at most this long on the bridge.
    if (!stopping || !passes.empty())
      bridge_wait(!passes.empty() ? RelayMilliseconds : watching ? 1000 : PollMilliseconds);
  }
  for (const Spool& s : spools) bridge_unlink(s.path + "/SGTBRIDG.LIV");
  bridge_remove_private_directory(private_dir);
  return 0;
}
