// SGTCHECK --sweep, --merge and the jobs' member hash.
//
// A sweep walks its trees first (regular files only, links never followed, no
// other file system entered unless asked), so that it knows the total, then
// keeps up to --jobs jobs running. A job is two children of this program, one
// after the other: --member-hash reads the file once for its content hash and
// the hash of what it unpacks to (and, in a dry run, copies it into the job's
// scratch directory), then an ordinary sgtcheck pass over the file (in a dry
// run over the copy, with the holding directories and the reject listing of a
// scratch drive, so that nothing of the board changes). The children write
// their results into a spool beside the database before this process puts
// them into it, so a sweep killed at any point loses no finished pass: the
// next sweep takes the spool in first.
#include "sgtcheck/sweep.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <thread>

#include "common/held_record.h"
#include "common/sha256.h"
#include "common/verdict_json.h"
#include "dos_tools/shared/archive_extract.h"
#include "dos_tools/shared/host_tools.h"
#include "platform/devices.h"
#include "platform/dos_files.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_hook.h"
#include "platform/host_outputs.h"
#include "platform/host_process.h"
#include "platform/host_terminal.h"
#include "sgtcheck/file_lists.h"
#include "sgtcheck/sweep_db.h"
#include "sgtcheck/sweep_report.h"

namespace {

constexpr int StatusPassed = 0, StatusHeld = 1, StatusUntested = 4, StatusUsage = 64, StatusConfig = 78;
constexpr const char* DefaultConfig = "/etc/siftgate/SGT.CFG";
// Rows are written in transactions of many files: at most this many, or what
// finished within this long.
constexpr size_t CommitRows = 256;
constexpr int64_t CommitMicroseconds = 500000;
// An SGT.CFG is 35 short lines; anything far larger is not one.
constexpr size_t MaxConfigBytes = 64 * 1024;
constexpr size_t MaxListingBytes = 4 << 20;

struct SweepOptions {
  std::vector<std::string> roots;
  std::string config = DefaultConfig;
  std::string db, report, csv, html;
  std::string signatures;        // the signature database's directory or file
  std::vector<std::string> ads;  // other boards' advertisement file names
  int jobs = 0;
  bool move = false;
  bool cross_devices = false;
  unsigned shard = 0, shards = 1;  // shard K of N, K from 0 here
};

void tell(const std::string& line) { host_error_line("sgtcheck: " + line); }

bool parse_count(const std::string& text, unsigned low, unsigned high, unsigned* value) {
  if (text.empty() || text.size() > 6) return false;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + unsigned(c - '0');
  }
  if (n < low || n > high) return false;
  *value = n;
  return true;
}

bool parse_sweep_options(const std::vector<std::string>& words, SweepOptions* o, std::string* error) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    auto value = [&](std::string* into) {
      if (i + 1 >= words.size() || words[i + 1].empty()) {
        *error = w + " needs a value";
        return false;
      }
      *into = words[++i];
      return true;
    };
    if (w == "--config") {
      if (!value(&o->config)) return false;
    } else if (w == "--db") {
      if (!value(&o->db)) return false;
    } else if (w == "--report") {
      if (!value(&o->report)) return false;
    } else if (w == "--csv") {
      if (!value(&o->csv)) return false;
    } else if (w == "--html") {
      if (!value(&o->html)) return false;
    } else if (w == "--signatures") {
      if (!value(&o->signatures)) return false;
    } else if (w == "--ad") {
      std::string name;
      if (!value(&name)) return false;
      o->ads.push_back(name);
    } else if (w == "--jobs") {
      std::string text;
      unsigned n = 0;
      if (!value(&text)) return false;
      if (!parse_count(text, 1, 256, &n)) {
        *error = "--jobs takes a number from 1 to 256, not " + text;
        return false;
      }
      o->jobs = int(n);
    } else if (w == "--shard") {
      std::string text;
      if (!value(&text)) return false;
      const size_t slash = text.find('/');
      unsigned k = 0, n = 0;
      if (slash == std::string::npos || !parse_count(text.substr(slash + 1), 1, 100000, &n) ||
          !parse_count(text.substr(0, slash), 1, n, &k)) {
        *error = "--shard takes K/N with 1 <= K <= N, not " + text;
        return false;
      }
      o->shard = k - 1;
      o->shards = n;
    } else if (w == "--move") {
      o->move = true;
    } else if (w == "--dry-run") {
      o->move = false;
    } else if (w == "--cross-devices") {
      o->cross_devices = true;
    } else if (w == "--") {
      o->roots.insert(o->roots.end(), words.begin() + long(i) + 1, words.end());
      break;
    } else if (w.size() > 1 && w[0] == '-') {
      *error = "unknown option " + w;
      return false;
    } else {
      o->roots.push_back(w);
    }
  }
  if (o->roots.empty()) {
    *error = "--sweep needs at least one directory";
    return false;
  }
  if (o->jobs == 0) o->jobs = int(std::max(1u, std::thread::hardware_concurrency()));
  return true;
}

// --- what the rows are compared against -----------------------------------

// The signature database's fingerprint: each signature file's name, size and
// time, and the version in a CVD or CLD header ("ClamAV-VDB:date:version:").
// freshclam changes at least one of them whenever it brings new signatures.
std::string signature_fingerprint(const std::string& location) {
  HostFileInfo info;
  if (host_stat(location, &info) != HostFileOk) return "none";
  std::vector<std::string> files;
  if (info.kind == HostEntryKind::Directory) {
    HostDirectory* dir = nullptr;
    if (host_open_directory(location, &dir) != HostFileOk) return "unreadable";
    std::string name;
    HostEntryKind kind;
    while (host_next_entry(dir, &name, &kind)) files.push_back(name);
    host_close_directory(dir);
    std::sort(files.begin(), files.end());
  } else {
    files.push_back("");
  }
  std::string fingerprint;
  for (const std::string& name : files) {
    const std::string path = name.empty() ? location : location + "/" + name;
    HostFileInfo f;
    if (host_lstat(path, &f) != HostFileOk || f.kind != HostEntryKind::Regular) continue;
    fingerprint += name + ":" + std::to_string(f.size) + ":" + std::to_string(f.modified);
    std::string head;
    if (host_read_regular_file(path, 512, &head) == HostReadResult::Ok && head.rfind("ClamAV-VDB:", 0) == 0) {
      // Fields: date, version, signature count, ...
      size_t at = head.find(':', 11);
      const size_t end = at == std::string::npos ? at : head.find(':', at + 1);
      if (end != std::string::npos) fingerprint += ":v" + head.substr(at + 1, end - at - 1);
    }
    fingerprint += ";";
  }
  return sha256_hex(fingerprint).substr(0, 16);
}

// FNV-1a over the path's bytes: the same path falls in the same shard on
// every host, whatever the order of the walk.
uint64_t path_hash(const std::string& path) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : path) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// --- the walk --------------------------------------------------------------

struct SweptFile {
  std::string path;
  int64_t size = 0, modified = 0;
  std::string description;  // from the directory's listing
  int listed = -1;          // 1 listed, 0 not listed, -1 no listing there
};

bool is_listing_name(const std::string& name) {
  return listed_name_matches(name, "FILES.BBS") || listed_name_matches(name, "DESCRIPT.ION");
}

struct Walk {
  const SweepOptions& options;
  std::vector<SweptFile> files;
  std::vector<std::pair<std::string, std::string>> missing;  // (listing, name) listed, not there
  uint64_t root_device = 0;
  // The sweep's own files (the database and what goes with it, the spool,
  // the scratch, the reports) by device and inode, and the prefix of every
  // sweep's scratch directory: a tree that holds them does not sweep them
  // (--move would hold the open database).
  std::vector<std::pair<uint64_t, uint64_t>> own;
  std::string scratch_prefix;
};

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

void walk_directory(Walk& walk, const std::string& directory, int depth) {
  // Deeper than any real file base; a loop of bind mounts stops here.
  if (depth > 64) {
    tell(directory + ": nested too deeply, not swept");
    return;
  }
  HostDirectory* dir = nullptr;
  if (host_open_directory(directory, &dir) != HostFileOk) {
    tell(directory + ": cannot be read, not swept");
    return;
  }
  std::vector<std::string> names;
  std::string name;
  HostEntryKind kind;
  while (host_next_entry(dir, &name, &kind)) names.push_back(name);
  host_close_directory(dir);
  std::sort(names.begin(), names.end());

  std::vector<ListedFile> listed;
  std::string listing;
  for (const std::string& n : names) {
    if (!is_listing_name(n)) continue;
    std::string text;
    HostFileInfo info;
    const std::string path = directory + "/" + n;
    if (host_lstat(path, &info) != HostFileOk || info.kind != HostEntryKind::Regular ||
        host_read_regular_file(path, MaxListingBytes, &text) != HostReadResult::Ok)
      continue;
    const std::vector<ListedFile> these =
        listed_name_matches(n, "FILES.BBS") ? parse_files_bbs(text) : parse_descript_ion(text);
    listed.insert(listed.end(), these.begin(), these.end());
    listing = path;
  }
  std::vector<bool> seen(listed.size(), false);

  for (const std::string& n : names) {
    // SiftGate's own entries (private directories of runs, records of held
    // uploads) are not the board's files.
    if (n.rfind(".sgt", 0) == 0 || n == HeldRecordDirectory || is_listing_name(n)) continue;
    const std::string path = directory + "/" + n;
    HostFileInfo info;
    if (host_lstat(path, &info) != HostFileOk) continue;
    if (!walk.options.cross_devices && info.device != walk.root_device) continue;
    if (path.rfind(walk.scratch_prefix, 0) == 0 ||
        std::find(walk.own.begin(), walk.own.end(), std::pair{info.device, info.inode}) != walk.own.end())
      continue;
    if (info.kind == HostEntryKind::Directory) {
      walk_directory(walk, path, depth + 1);
    } else if (info.kind == HostEntryKind::Regular) {
      SweptFile f;
      f.path = path;
      f.size = int64_t(info.size);
      f.modified = info.modified;
      if (!listing.empty()) {
        f.listed = 0;
        for (size_t i = 0; i < listed.size(); ++i)
          if (listed_name_matches(listed[i].name, n)) {
            seen[i] = true;
            f.listed = 1;
            f.description = joined_lines(listed[i].description);
            break;
          }
      }
      if (walk.options.shards > 1 && path_hash(path) % walk.options.shards != walk.options.shard) continue;
      walk.files.push_back(std::move(f));
    }
    // Links, devices, FIFOs and sockets are never swept.
  }
  for (size_t i = 0; i < listed.size(); ++i)
    if (!seen[i]) walk.missing.emplace_back(listing, listed[i].name);
}

// --- the jobs ---------------------------------------------------------------

// The drive table's letters in use, so that a dry run's scratch drive takes a
// free one ("C=/srv/bbs;D=/srv/files").
char free_drive_letter(const std::string& table, const std::string& also_taken) {
  for (char letter = 'W'; letter >= 'D'; --letter) {
    bool taken = also_taken.find(letter) != std::string::npos;
    for (size_t at = 0; !taken && at < table.size(); at = table.find(';', at) + 1) {
      if ((table[at] & ~0x20) == letter && at + 1 < table.size() && table[at + 1] == '=') taken = true;
      if (table.find(';', at) == std::string::npos) break;
    }
    if (!taken) return letter;
  }
  return 0;
}

struct Job {
  size_t file = 0;  // index into the walk's files
  int id = 0;
  std::string scratch;  // a dry run's directory of this job
  std::string upload;   // the path the pass tests
  HostChild child;
  bool hashing = true;  // the first child (the member hash) runs
  int64_t started_us = 0;
};

struct Sweep {
  SweepOptions options;
  std::string self;  // this program
  std::string config_text, config_hash, signature_version;
  std::vector<std::string> config_lines;
  std::string spool, scratch_root;
  char scratch_drive = 0;
  SweepDb db;
  Walk* walk = nullptr;
  std::vector<SweepRow> rows;  // the rows of this sweep's files, in walk order
  std::vector<bool> done;
  std::vector<bool> known;                                // the row is a sweep's before, still true
  std::map<std::string, std::string> first_with_members;  // this sweep's own duplicates
  size_t pending_rows = 0;
  int64_t last_commit_us = 0;
  int next_id = 0;
  SweepCounts counts;
  bool progress = false;
  int64_t started_us = 0, last_progress_us = 0;
};

std::string spool_path(const Sweep& s, int id, char kind) {
  return s.spool + "/" + kind + std::to_string(host_process_id()) + "-" + std::to_string(id);
}

void remove_tree(const std::string& path) {
  uint64_t left = 0;
  host_remove_contents(path, &left);
  host_rmdir(path);
}

// The derived SGT.CFG of a dry run: the board's own, with the work
// directory, the holding directories and the reject listing on the job's
// scratch drive. A pass recovers what killed runs left in its work
// directory into its holding directory: in the board's work directory, a
// dry run's pass would take a killed hook run's upload into the scratch,
// which goes with the job.
std::string dry_run_config(const Sweep& s) {
  std::vector<std::string> lines = s.config_lines;
  const std::string drive(1, s.scratch_drive);
  lines[1] = drive + ":\\WORK";
  lines[2] = drive + ":\\HOLD";
  lines[3] = drive + ":\\VIRUS";
  lines[22] = drive + ":\\REJECT.LST";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> child_environment(const Sweep& s, const Job& job) {
  std::vector<std::string> env;
  for (const std::string& entry : host_environment()) {
    // A sweep is not one of a board's uploads: nothing of a board's hook
    // reaches the passes (a Synchronet event's node directory would be
    // written), nor a caller's line.
    if (entry.rfind("SBBS", 0) == 0 || entry.rfind("SGT_COM", 0) == 0 || entry.rfind("SGT_VERDICT=", 0) == 0)
      continue;
    if (!s.options.move && (entry.rfind("SGT_LOG=", 0) == 0 || entry.rfind("SGT_DRIVES=", 0) == 0)) continue;
    env.push_back(entry);
  }
  if (!s.options.move) {
    const char* table = host_setting("SGT_DRIVES");
    std::string drives = table && *table ? table : "C=/";
    drives += ";" + std::string(1, s.scratch_drive) + "=" + job.scratch;
    env.push_back("SGT_DRIVES=" + drives);
  }
  return env;
}

bool start_child(const Sweep& s, Job& job, const std::vector<std::string>& arguments, char output_kind) {
  HostChildSpec spec;
  spec.program = s.self;
  spec.arguments = arguments;
  spec.environment = child_environment(s, job);
  host_open_output(spool_path(s, job.id, output_kind), false, &spec.output_fd);
  int failed_step = 0;
  return host_child_start(spec, &job.child, &failed_step) == 0;
}

bool start_hash(Sweep& s, Job& job) {
  std::vector<std::string> args = {s.self, "--member-hash"};
  for (const std::string& ad : s.options.ads) args.insert(args.end(), {"--ad", ad});
  if (s.config_lines.size() > 20 && !s.config_lines[20].empty())
    args.insert(args.end(), {"--ad", s.config_lines[20]});
  if (!s.options.move) args.insert(args.end(), {"--copy-to", job.upload});
  args.insert(args.end(), {"--unpack-in", job.scratch + "/M", "--result", spool_path(s, job.id, 'H'),
                           s.walk->files[job.file].path});
  return start_child(s, job, args, 'O');
}

bool start_pass(Sweep& s, Job& job) {
  const SweptFile& f = s.walk->files[job.file];
  std::vector<std::string> args = {s.self, "--config", s.options.config, "--json",
                                   spool_path(s, job.id, 'V')};
  if (!s.options.move) args[2] = job.scratch + "/SGT.CFG";
  if (!f.description.empty()) {
    const std::string description = job.scratch + "/DESC.TXT";
    if (host_write_whole_file(description, f.description + "\n"))
      args.insert(args.end(), {"--description-file", description});
  }
  args.push_back(job.upload);
  job.hashing = false;
  return start_child(s, job, args, 'E');
}

bool start_job(Sweep& s, size_t file, Job* job) {
  job->file = file;
  job->id = s.next_id++;
  job->started_us = host_monotonic_microseconds();
  const SweptFile& f = s.walk->files[file];
  job->upload = f.path;
  // Every job has a directory of its own: what the member hash unpacks, the
  // description handed to the pass, and in a dry run the copy it tests with
  // its holding directories.
  job->scratch = s.scratch_root + "/J" + std::to_string(job->id);
  if (host_mkdir(job->scratch) != HostFileOk) return false;
  if (!s.options.move) {
    const std::string name = f.path.substr(f.path.rfind('/') + 1);
    for (const char* sub : {"/UP", "/HOLD", "/VIRUS", "/WORK"}) host_mkdir(job->scratch + sub);
    if (!host_write_whole_file(job->scratch + "/SGT.CFG", dry_run_config(s))) return false;
    job->upload = job->scratch + "/UP/" + name;
  }
  // The key of the row, before anything runs: the spool's verdict is of no
  // use without it.
  const std::string key = f.path + '\n' + std::to_string(f.size) + '\n' + std::to_string(f.modified) + '\n';
  // Another sweep on the same database that ends removes the spool when it
  // finds it empty, as it is between two jobs: it is made again.
  if (!host_write_whole_file(spool_path(s, job->id, 'K'), key) &&
      (host_mkdir(s.spool) != HostFileOk || !host_write_whole_file(spool_path(s, job->id, 'K'), key)))
    return false;
  return start_hash(s, *job);
}

std::string first_line_of(const std::string& path) {
  std::string text;
  host_read_whole_file(path, 4096, &text);
  const size_t end = text.find('\n');
  return text.substr(0, end);
}

void note_progress(Sweep& s, bool last) {
  if (!s.progress) return;
  const int64_t now = host_monotonic_microseconds();
  if (!last && now - s.last_progress_us < 250000) return;
  s.last_progress_us = now;
  const size_t total = s.walk->files.size();
  const double seconds = double(now - s.started_us) / 1e6;
  const double rate = seconds > 0 ? double(s.counts.done) / seconds : 0;
  const double left = rate > 0 ? double(total - s.counts.done) / rate : 0;
  char line[200];
  std::snprintf(
      line, sizeof line,
      "\r%zu/%zu  %.1f/s  %.0f s left  passed %zu  held %zu  infected %zu  not allowed %zu  untested %zu  "
      "known %zu ",
      s.counts.done, total, rate, left, s.counts.passed, s.counts.held, s.counts.infected,
      s.counts.not_allowed, s.counts.untested, s.counts.known);
  std::fputs(line, stderr);
  if (last) std::fputs("\n", stderr);
  std::fflush(stderr);
}

void count(Sweep& s, const SweepRow& row, bool known) {
  ++s.counts.done;
  if (known) ++s.counts.known;
  if (row.verdict == "passed")
    ++s.counts.passed;
  else if (row.verdict == "rejected")
    ++s.counts.held;
  else if (row.verdict == "infected")
    ++s.counts.infected;
  else if (row.verdict == "not_allowed")
    ++s.counts.not_allowed;
  else
    ++s.counts.untested;
}

void maybe_commit(Sweep& s, bool now) {
  if (!s.db.is_open() || s.pending_rows == 0) return;
  const int64_t t = host_monotonic_microseconds();
  if (!now && s.pending_rows < CommitRows && t - s.last_commit_us < CommitMicroseconds) return;
  std::string error;
  if (!s.db.commit(&error)) tell("the database: " + error);
  s.pending_rows = 0;
  s.last_commit_us = t;
}

// A finished job's row: its verdict from the spool, its hashes from the
// member-hash child's output.
SweepRow row_from_spool(const Sweep& s, const std::string& key, const std::string& hashes,
                        const std::string& verdict_json, const std::string& error_line, int exit_status) {
  SweepRow row;
  const size_t a = key.find('\n'), b = key.find('\n', a + 1), c = key.find('\n', b + 1);
  row.path = key.substr(0, a);
  row.size = std::strtoll(key.substr(a + 1, b - a - 1).c_str(), nullptr, 10);
  row.modified = std::strtoll(key.substr(b + 1, c - b - 1).c_str(), nullptr, 10);
  // "HASH" or "HASH MEMBERS", a line.
  const std::string line = hashes.substr(0, hashes.find('\n'));
  const size_t blank = line.find(' ');
  row.hash = line.substr(0, blank);
  if (blank != std::string::npos) row.members = line.substr(blank + 1);
  VerdictRecord record;
  if (!verdict_json.empty() && verdict_from_json(verdict_json, &record)) {
    row.verdict = record.verdict;
    row.reason = record.reason;
    row.signature = record.signature;
    if (!record.description.empty()) row.description = record.description.front();
  } else {
    row.verdict = "not_run";
    row.reason = error_line.empty() ? "no verdict" : error_line;
  }
  row.exit_status = exit_status;
  row.signature_version = s.signature_version;
  row.config_hash = s.config_hash;
  row.tested_at = host_wall_clock_seconds();
  return row;
}

void put_row(Sweep& s, SweepRow row) {
  if (s.db.is_open()) {
    std::string error;
    if (!s.db.put(row, &error)) tell("the database: " + error);
    ++s.pending_rows;
  }
}

void finish_job(Sweep& s, Job& job, int exit_status) {
  std::string key, hashes, verdict;
  host_read_whole_file(spool_path(s, job.id, 'K'), 4096 + 64, &key);
  host_read_whole_file(spool_path(s, job.id, 'H'), 1024, &hashes);
  host_read_whole_file(spool_path(s, job.id, 'V'), 1 << 20, &verdict);
  std::string error_line = first_line_of(spool_path(s, job.id, job.hashing ? 'O' : 'E'));
  if (job.hashing && error_line.empty()) {
    // Nothing could be said in the spool: its disk, or the scratch's, is full.
    uint64_t free_bytes = 0, total = 0;
    const bool full = host_free_space(job.scratch, &free_bytes, &total) == HostFileOk && free_bytes == 0;
    error_line =
        "the file could not be hashed or copied into " + job.scratch + (full ? ": the disk is full" : "");
  }
  SweepRow row = row_from_spool(s, key, hashes, verdict, error_line, exit_status);
  row.path = s.walk->files[job.file].path;
  put_row(s, row);
  maybe_commit(s, false);
  // The spool's files go once the row is in; a crash in between leaves them
  // for the next sweep, which puts the same row in again (one row per path).
  for (char kind : {'K', 'H', 'O', 'V', 'E'}) host_unlink(spool_path(s, job.id, kind));
  remove_tree(job.scratch);
  s.rows[job.file] = row;
  s.done[job.file] = true;
  count(s, row, false);
  note_progress(s, false);
}

// Whether the process of that id is gone: only a missing process is known
// dead (one that took the id since is taken for alive).
// (A process id may have 7 digits and more: Linux's pid_max goes to 2^22.)
bool process_gone(const std::string& pid) {
  if (pid.empty() || pid.size() > 10 || pid[0] == '0' ||
      pid.find_first_not_of("0123456789") != std::string::npos)
    return false;
  HostFileInfo info;
  return host_lstat("/proc/" + pid, &info) == HostFileNotFound;
}

// Takes in what a sweep that was stopped left in the spool: every finished
// pass (a key and a verdict) becomes its row; the rest is cleared. A spool
// file is named by its sweep's process id (K<pid>-<job>): the files of a
// sweep that still runs on the same database are its own, left alone.
void take_in_spool(Sweep& s) {
  HostDirectory* dir = nullptr;
  if (host_open_directory(s.spool, &dir) != HostFileOk) return;
  std::vector<std::string> names;
  std::string name;
  HostEntryKind kind;
  while (host_next_entry(dir, &name, &kind)) {
    const size_t dash = name.find('-');
    if (name.size() > 1 && dash != std::string::npos && !process_gone(name.substr(1, dash - 1))) continue;
    names.push_back(name);
  }
  host_close_directory(dir);
  size_t taken = 0;
  for (const std::string& n : names) {
    if (n.empty() || n[0] != 'K') continue;
    const std::string rest = n.substr(1);
    std::string key, hashes, verdict;
    host_read_whole_file(s.spool + "/K" + rest, 4096 + 64, &key);
    if (!host_read_whole_file(s.spool + "/V" + rest, 1 << 20, &verdict) || verdict.empty() || key.empty())
      continue;
    host_read_whole_file(s.spool + "/H" + rest, 1024, &hashes);
    VerdictRecord record;
    if (!verdict_from_json(verdict, &record)) continue;
    // The exit status is not kept by a stopped sweep: it follows from the
    // verdict as sgtcheck gives it.
    const int status = record.verdict == "passed"        ? 0
                       : record.verdict == "rejected"    ? 1
                       : record.verdict == "infected"    ? 2
                       : record.verdict == "not_allowed" ? 3
                                                         : 4;
    put_row(s, row_from_spool(s, key, hashes, verdict, "", status));
    ++taken;
  }
  maybe_commit(s, true);
  for (const std::string& n : names) host_unlink(s.spool + "/" + n);
  if (taken > 0) tell("took in " + std::to_string(taken) + " finished passes of a sweep that was stopped");
}

// Removes what sweeps that were killed left beside base (their scratch
// directories, named by their process ids). A directory whose process still
// runs is left alone, and so is one whose id a new process has taken since:
// only a missing process is known dead.
// Each is first moved into this sweep's own directory (own) by one rename,
// which moves a link put in its place as a link: in a directory others may
// write (the temporary directory), the entry could be swapped for a link to
// anywhere between a look at it and its removal. Inside own nobody else can
// swap it.
void remove_dead_sweeps(const std::string& base, const std::string& own) {
  const size_t slash = base.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : base.substr(0, slash);
  const std::string prefix = base.substr(slash == std::string::npos ? 0 : slash + 1) + ".sweep-";
  HostDirectory* dir = nullptr;
  if (host_open_directory(directory, &dir) != HostFileOk) return;
  std::vector<std::string> dead;
  std::string name;
  HostEntryKind kind;
  while (host_next_entry(dir, &name, &kind)) {
    if (name.rfind(prefix, 0) != 0) continue;
    if (process_gone(name.substr(prefix.size()))) dead.push_back(directory + "/" + name);
  }
  host_close_directory(dir);
  for (size_t i = 0; i < dead.size(); ++i) {
    const std::string moved = own + "/dead-" + std::to_string(i);
    HostFileInfo info;
    if (host_rename(dead[i], moved) != HostFileOk) continue;
    if (host_lstat(moved, &info) == HostFileOk && info.kind == HostEntryKind::Directory) {
      remove_tree(moved);
    } else {
      host_unlink(moved);
    }
  }
}

// Whether a row still says what a test now would: the same file, the same
// signatures, the same configuration.
bool still_holds(const SweepRow& row, const SweptFile& f, const Sweep& s) {
  return row.size == f.size && row.modified == f.modified && row.signature_version == s.signature_version &&
         row.config_hash == s.config_hash && !row.hash.empty() && row.verdict != "not_run";
}

int sweep_status(const SweepCounts& c) {
  if (c.untested > 0) return StatusUntested;
  if (c.held + c.infected + c.not_allowed > 0) return StatusHeld;
  return StatusPassed;
}

}  // namespace

int sweep_main(const std::vector<std::string>& words) {
  Sweep s;
  std::string error;
  if (!parse_sweep_options(words, &s.options, &error)) {
    tell(error + " (sgtcheck --help tells the options)");
    return StatusUsage;
  }
  s.self = host_executable_directory() + "/sgtcheck";
  // Read without waiting: a FIFO or a device is no SGT.CFG.
  if (host_read_regular_file(s.options.config, MaxConfigBytes, &s.config_text) != HostReadResult::Ok) {
    tell(s.options.config + ": the configuration cannot be read");
    return StatusConfig;
  }
  s.config_hash = sha256_hex(s.config_text);
  for (size_t at = 0; at < s.config_text.size();) {
    const size_t end = s.config_text.find("\r\n", at);
    if (end == std::string::npos) break;
    s.config_lines.push_back(s.config_text.substr(at, end - at));
    at = end + 2;
  }
  if (s.config_lines.size() != 35) {
    tell(s.options.config + ": not an SGT.CFG of 35 lines ended by CR LF");
    return StatusConfig;
  }
  if (s.options.signatures.empty()) {
    const char* named = host_setting("SGT_CLAMAV_DB");
    s.options.signatures = named && *named ? named : "/var/lib/clamav";
  }
  s.signature_version = signature_fingerprint(s.options.signatures);

  // The spool and a dry run's scratch directories: beside the database, or
  // in the temporary directory without one.
  const char* tmp = host_setting("TMPDIR");
  const std::string base =
      !s.options.db.empty() ? s.options.db : std::string(tmp && *tmp ? tmp : "/tmp") + "/sgtcheck";
  if (!s.options.db.empty()) {
    if (!s.db.open(s.options.db, &error)) {
      tell(s.options.db + ": " + error);
      return StatusConfig;
    }
    s.spool = s.options.db + ".spool";
    if (host_mkdir(s.spool) != HostFileOk && host_mkdir(s.spool) != HostFileExists) {
      tell(s.spool + ": the spool cannot be made");
      return StatusConfig;
    }
    HostFileInfo info;
    if (host_lstat(s.spool, &info) != HostFileOk || info.kind != HostEntryKind::Directory) {
      tell(s.spool + ": not a directory of the sweep's own");
      return StatusConfig;
    }
    take_in_spool(s);
  }
  const std::string own = base + ".sweep-" + std::to_string(host_process_id());
  if (host_mkdir(own) != HostFileOk) {
    tell(own + ": the sweep's directory cannot be made");
    return StatusConfig;
  }
  remove_dead_sweeps(base, own);
  if (s.spool.empty()) s.spool = own;
  s.scratch_root = own;
  if (!s.options.move) {
    const char* table = host_setting("SGT_DRIVES");
    // Two letters further are left for the pass's own drives.
    s.scratch_drive = free_drive_letter(table ? table : "C=/", "YX");
    if (s.scratch_drive == 0) {
      remove_tree(own);
      tell("SGT_DRIVES leaves no drive letter free for the dry run's holding directories");
      return StatusConfig;
    }
  }

  Walk walk{s.options, {}, {}, 0, {}, {}};
  std::string cwd;
  host_current_directory(&cwd);
  walk.scratch_prefix = (base[0] == '/' ? base : cwd + "/" + base) + ".sweep-";
  std::vector<std::string> own_paths = {s.spool, own, s.options.report, s.options.csv, s.options.html};
  if (!s.options.db.empty())
    for (const char* ending : {"", "-wal", "-shm", "-journal"}) own_paths.push_back(s.options.db + ending);
  // The board's work directory (line 2) is SiftGate's too: the private
  // directories of live hook runs and the members a pass unpacks lie there.
  dos_files_start();
  std::string work_host;
  if (!s.config_lines[1].empty() && dos_host_path(s.config_lines[1], &work_host) == dos_ok)
    own_paths.push_back(work_host);
  for (const std::string& path : own_paths) {
    HostFileInfo info;
    if (!path.empty() && host_lstat(path, &info) == HostFileOk)
      walk.own.emplace_back(info.device, info.inode);
  }
  for (std::string root : s.options.roots) {
    // Absolute, so that the jobs' children, which run elsewhere, find it.
    if (root[0] != '/') root = cwd + "/" + root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    HostFileInfo info;
    if (host_lstat(root, &info) != HostFileOk || info.kind != HostEntryKind::Directory) {
      tell(root + ": not a directory (links are not followed)");
      remove_tree(own);
      return StatusUsage;
    }
    walk.root_device = info.device;
    walk_directory(walk, root, 0);
  }
  s.walk = &walk;
  s.rows.resize(walk.files.size());
  s.done.resize(walk.files.size());
  s.known.resize(walk.files.size());
  s.progress = host_stream_is_terminal(HostError);
  s.started_us = host_monotonic_microseconds();

  // Files whose rows still hold are not tested again.
  std::vector<size_t> to_test;
  for (size_t i = 0; i < walk.files.size(); ++i) {
    SweepRow row;
    if (s.db.is_open() && s.db.find(walk.files[i].path, &row) && still_holds(row, walk.files[i], s)) {
      s.rows[i] = row;
      s.done[i] = true;
      s.known[i] = true;
      count(s, row, true);
    } else {
      to_test.push_back(i);
    }
  }
  note_progress(s, false);

  std::vector<Job> running;
  size_t next = 0;
  while (next < to_test.size() || !running.empty()) {
    while (next < to_test.size() && running.size() < size_t(s.options.jobs)) {
      Job job;
      if (!start_job(s, to_test[next], &job)) {
        tell(walk.files[to_test[next]].path + ": its job could not be started");
        SweepRow row;
        row.path = walk.files[to_test[next]].path;
        row.verdict = "not_run";
        row.reason = "the job could not be started";
        row.exit_status = StatusUntested;
        s.rows[to_test[next]] = row;
        s.done[to_test[next]] = true;
        count(s, row, false);
        if (!job.scratch.empty()) remove_tree(job.scratch);
      } else {
        running.push_back(std::move(job));
      }
      ++next;
    }
    if (running.empty()) break;
    std::vector<HostChild*> children;
    for (Job& job : running) children.push_back(&job.child);
    const int ended = host_wait_for_any_child(children, 1000);
    if (ended < 0) {
      maybe_commit(s, false);
      note_progress(s, false);
      continue;
    }
    Job& job = running[size_t(ended)];
    const int status = host_child_reap(job.child);
    // A file that could not be read or copied gets no pass: its row says why.
    if (job.hashing && status == StatusPassed && start_pass(s, job)) continue;
    finish_job(s, job, job.hashing ? StatusUntested : status);
    running.erase(running.begin() + ended);
  }
  maybe_commit(s, true);
  note_progress(s, true);

  // Duplicates: a file whose member set an earlier row has (of this sweep or
  // a sweep before it) names that file.
  std::vector<std::string> duplicate_of(walk.files.size());
  for (size_t i = 0; i < walk.files.size(); ++i) {
    const SweepRow& row = s.rows[i];
    if (row.members.empty()) continue;
    auto [at, fresh] = s.first_with_members.emplace(row.members, row.path);
    if (!fresh) {
      duplicate_of[i] = at->second;
    } else if (s.db.is_open()) {
      SweepRow other;
      if (s.db.find_members(row.members, row.path, &other) && other.tested_at < row.tested_at) {
        duplicate_of[i] = other.path;
        at->second = other.path;
      }
    }
    if (!duplicate_of[i].empty()) ++s.counts.duplicates;
  }

  std::vector<SweepReportLine> lines;
  lines.reserve(walk.files.size());
  for (size_t i = 0; i < walk.files.size(); ++i)
    lines.push_back({&s.rows[i], duplicate_of[i], walk.files[i].listed, s.known[i]});
  bool written = true;
  if (!s.options.report.empty()) written &= write_ndjson_report(s.options.report, lines, walk.missing);
  if (!s.options.csv.empty()) written &= write_csv_report(s.options.csv, lines, s.counts);
  if (!s.options.html.empty()) written &= write_html_report(s.options.html, lines, walk.missing, s.counts);
  if (!written) tell("a report could not be written");
  remove_tree(own);
  if (s.spool != own) host_rmdir(s.spool);
  tell("swept " + std::to_string(walk.files.size()) + " files: " + std::to_string(s.counts.passed) +
       " passed, " + std::to_string(s.counts.held) + " held, " + std::to_string(s.counts.infected) +
       " infected, " + std::to_string(s.counts.not_allowed) + " not allowed, " +
       std::to_string(s.counts.untested) + " not tested, " + std::to_string(s.counts.duplicates) +
       " duplicates, " + std::to_string(s.counts.known) + " known unchanged");
  if (!written) return StatusUntested;
  return sweep_status(s.counts);
}

int merge_main(const std::vector<std::string>& words) {
  if (words.size() < 3) {
    tell("--merge needs the database to write and at least one to read: --merge OUT.db SHARD.db...");
    return StatusUsage;
  }
  SweepDb out;
  std::string error;
  if (!out.open(words[1], &error)) {
    tell(words[1] + ": " + error);
    return StatusConfig;
  }
  for (size_t i = 2; i < words.size(); ++i) {
    HostFileInfo info;
    if (host_lstat(words[i], &info) != HostFileOk || info.kind != HostEntryKind::Regular) {
      tell(words[i] + ": no such database");
      return StatusUsage;
    }
    if (!out.merge_from(words[i], &error)) {
      tell(words[i] + ": " + error);
      return StatusConfig;
    }
  }
  return StatusPassed;
}

// --- the member hash ---------------------------------------------------------

namespace {

enum class ArchiveKind { None, Zip, Arj, Lzh };

ArchiveKind archive_kind(const std::string& head) {
  if (head.size() >= 4 && head.compare(0, 4, "PK\x03\x04") == 0) return ArchiveKind::Zip;
  if (head.size() >= 2 && uint8_t(head[0]) == 0x60 && uint8_t(head[1]) == 0xEA) return ArchiveKind::Arj;
  if (head.size() >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
      head[6] == '-')
    return ArchiveKind::Lzh;
  return ArchiveKind::None;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return text;
}

// The name part of a DOS or host path.
std::string name_part(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Hashes the open file from its start (copying it onto copy_to when that is
// open), keeping its first bytes in *head and what failed in *why; the
// file is closed.
bool hash_open_file(int fd, Sha256* hash, int copy_to, std::string* head = nullptr,
                    std::string* why = nullptr) {
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    size_t got = 0;
    if (host_read(fd, buffer, sizeof buffer, &got) != HostFileOk) {
      if (why) *why = "it could not be read";
      ok = false;
      break;
    }
    if (got == 0) break;
    if (head && head->size() < 16) head->append(buffer, std::min(got, 16 - head->size()));
    hash->add(buffer, got);
    size_t written = 0;
    const HostFileError e = copy_to >= 0 ? host_write(copy_to, buffer, got, &written) : HostFileOk;
    if (e != HostFileOk || (copy_to >= 0 && written != got)) {
      if (why)
        *why = e == HostFileNoSpace ? "its copy could not be written: the scratch directory's disk is full"
                                    : "its copy could not be written";
      ok = false;
      break;
    }
  }
  host_close(fd);
  return ok;
}

bool hash_file(const std::string& path, Sha256* hash) {
  int fd = -1;
  HostOpenFlags flags;
  return host_open(path, flags, &fd) == HostFileOk && hash_open_file(fd, hash, -1);
}

void list_tree(const std::string& root, const std::string& relative, int depth,
               std::vector<std::pair<std::string, std::string>>* members) {
  HostDirectory* dir = nullptr;
  if (depth > 64 || host_open_directory(root + relative, &dir) != HostFileOk) return;
  std::vector<std::string> names;
  std::string name;
  HostEntryKind kind;
  while (host_next_entry(dir, &name, &kind)) names.push_back(name);
  host_close_directory(dir);
  for (const std::string& n : names) {
    const std::string rel = relative + "/" + n;
    HostFileInfo info;
    if (host_lstat(root + rel, &info) != HostFileOk) continue;
    if (info.kind == HostEntryKind::Directory) {
      list_tree(root, rel, depth + 1, members);
    } else if (info.kind == HostEntryKind::Regular) {
      Sha256 h;
      if (hash_file(root + rel, &h)) members->emplace_back(upper(rel.substr(1)), h.hex());
    }
  }
}

}  // namespace

int member_hash_main(const std::vector<std::string>& words) {
  std::vector<std::string> ads = {"FILE_ID.DIZ", "DESC.SDI"};
  std::string copy_path, unpack_in, result_path, file;
  for (size_t i = 1; i < words.size(); ++i) {
    const bool has_value = i + 1 < words.size();
    if (words[i] == "--ad" && has_value)
      ads.push_back(upper(name_part(words[++i])));
    else if (words[i] == "--copy-to" && has_value)
      copy_path = words[++i];
    else if (words[i] == "--unpack-in" && has_value)
      unpack_in = words[++i];
    else if (words[i] == "--result" && has_value)
      result_path = words[++i];
    else if (file.empty())
      file = words[i];
    else
      return StatusUsage;
  }
  if (file.empty() || unpack_in.empty() || result_path.empty()) return StatusUsage;
  // The file is read once, through one open that takes only a regular file
  // under this very name: one swapped for a link since the walk is not
  // followed, nor does a FIFO hold the job. A dry run's copy is a new file
  // of the job's own, and what is unpacked is that copy, the bytes hashed.
  // What fails is said on standard output (the job's output in the spool),
  // whose first line the sweep gives as the row's reason.
  auto fail = [&](const std::string& why) {
    const std::string line = file + ": " + why + "\n";
    host_stream_write(HostOutput, line.data(), line.size());
    return StatusUntested;
  };
  int fd = -1;
  if (!host_open_plain_file(file, &fd))
    return fail("not a regular file that can be read (a link is not followed)");
  int copy_to = -1;
  if (!copy_path.empty()) {
    HostOpenFlags flags;
    flags.read = false;
    flags.write = true;
    flags.create = true;
    flags.exclusive = true;
    if (host_open(copy_path, flags, &copy_to) != HostFileOk) {
      host_close(fd);
      return fail("its copy " + copy_path + " could not be made");
    }
  }
  Sha256 whole;
  std::string head, why;
  const bool read = hash_open_file(fd, &whole, copy_to, &head, &why);
  if (copy_to >= 0) host_close(copy_to);
  if (!read) return fail(why);
  std::string out = whole.hex();
  if (!copy_path.empty()) file = copy_path;

  const ArchiveKind kind = archive_kind(head);
  if (kind != ArchiveKind::None) {
    // Unpacked by the stand-ins' own safe extraction (a private directory,
    // links and devices left behind, bounded in size and count).
    const std::string& target = unpack_in;
    if (host_mkdir(target) == HostFileOk) {
      std::vector<std::string> tool;
      // No password is ever asked for: an encrypted member is left out.
      if (kind == ArchiveKind::Zip) tool = {UnzipTool, "-o", "-q", "-P", "", file};
      if (kind == ArchiveKind::Arj) tool = {ArjTool, "x", "-y", file};
      if (kind == ArchiveKind::Lzh) tool = {LhasaTool, "xf", file};
      ExtractOptions options;
      options.tool_warning = kind == ArchiveKind::Zip ? 1 : -1;
      const int result = extract_archive(tool, target, options, extract_limits_from_environment());
      if (result == ResultOk || result == ResultWarning) {
        std::vector<std::pair<std::string, std::string>> members;
        list_tree(target, "", 0, &members);
        std::sort(members.begin(), members.end());
        Sha256 set;
        size_t counted = 0;
        for (const auto& [name, hash] : members) {
          if (std::find(ads.begin(), ads.end(), upper(name_part(name))) != ads.end()) continue;
          set.add(name + '\0' + hash + '\n');
          ++counted;
        }
        if (counted > 0) out += " " + set.hex();
      }
      remove_tree(target);
    }
  }
  // A file of its own: the archivers' chatter goes to standard output.
  if (host_write_whole_file(result_path, out + "\n")) return StatusPassed;
  return fail("its hashes could not be written into " + result_path);
}

DuplicateCheck check_upload_against_sweep_db(const std::string& db_path, const std::string& config_path,
                                             const std::string& upload, const std::string& scratch) {
  DuplicateCheck check;
  SweepDb db;
  if (!db.open(db_path, &check.error)) {
    check.error = db_path + ": " + check.error;
    return check;
  }
  std::string config_text;
  host_read_whole_file(config_path, MaxConfigBytes, &config_text);
  std::vector<std::string> lines;
  for (size_t at = 0; at < config_text.size();) {
    const size_t end = config_text.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(config_text.substr(at, end - at));
    at = end + 2;
  }
  // The hashes come from a child of this program, as in a sweep: the
  // archivers it runs write to a file of their own, never to this process's
  // standard output (where a verdict may go).
  HostChildSpec spec;
  spec.program = host_executable_directory() + "/sgtcheck";
  spec.arguments = {spec.program, "--member-hash"};
  if (lines.size() > 20 && !lines[20].empty())
    spec.arguments.insert(spec.arguments.end(), {"--ad", lines[20]});
  const std::string result = scratch + "/MEMBERS.TXT";
  spec.arguments.insert(spec.arguments.end(),
                        {"--unpack-in", scratch + "/MEMBERS", "--result", result, upload});
  spec.environment = host_environment();
  host_open_output("/dev/null", false, &spec.output_fd);
  HostChild child;
  int failed_step = 0;
  if (host_child_start(spec, &child, &failed_step) != 0) {
    check.error = "the member hash could not be started";
    return check;
  }
  while (!host_child_has_ended(child)) host_child_wait_for_end(child, 1000);
  std::string hashes;
  if (host_child_reap(child) != 0 || !host_read_whole_file(result, 1024, &hashes)) {
    check.error = upload + " could not be read for its members";
    return check;
  }
  host_unlink(result);
  const std::string line = hashes.substr(0, hashes.find('\n'));
  const size_t blank = line.find(' ');
  SweepRow row;
  row.path = upload;
  row.hash = line.substr(0, blank);
  if (blank != std::string::npos) row.members = line.substr(blank + 1);
  SweepRow earlier;
  if (db.find_members(row.members, upload, &earlier)) {
    check.checked = true;
    check.duplicate_of = earlier.path;
    return check;
  }
  HostFileInfo info;
  if (host_lstat(upload, &info) == HostFileOk) {
    row.size = int64_t(info.size);
    row.modified = info.modified;
  }
  row.verdict = "passed";
  row.config_hash = sha256_hex(config_text);
  const char* named = host_setting("SGT_CLAMAV_DB");
  row.signature_version = signature_fingerprint(named && *named ? named : "/var/lib/clamav");
  row.tested_at = host_wall_clock_seconds();
  if (!db.put(row, &check.error) || !db.commit(&check.error)) {
    check.error = db_path + ": " + check.error;
    return check;
  }
  check.checked = true;
  return check;
}
