// sgtcheck: the tester for a Linux board's upload hook. The upload is named by
// its host path; sgtcheck gives the pass a drive of its own for the upload's
// directory, a private node and work directory inside the configured work
// directory, an 8.3 alias for a long host name, and PCBoard's node files
// made from its options; runs siftgate's pass over it in this process (one
// program start fewer than running siftgate, which is what a hook's pass
// costs beyond the pass); gives the upload back under its own name; and tells
// the outcome in its exit status and a JSON verdict.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/held_record.h"
#include "common/sgt_config.h"
#include "common/text_helpers.h"
#include "common/verdict_json.h"
#include "common/version.h"
#include "platform/codepage437.h"
#include "platform/dos_files.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_hook.h"
#include "platform/host_outputs.h"
#include "platform/host_process.h"
#include "platform/host_signals.h"
#include "platform/machine.h"
#include "sgtcheck/check.h"
#include "sgtcheck/sweep.h"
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
    "  --board NAME             answer as the board reads an answer: synchronet,\n"
    "                           mystic, wwiv, maximus (default generic; synchronet\n"
    "                           when SBBSCTRL and SBBSNODE are set); wwiv takes\n"
    "                           DIRECTORY NAME, maximus PATH STEM .EXT\n"
    "  --db FILE                a sweep's database: a passed upload whose members a\n"
    "                           file there holds is held as its duplicate (status 5)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 passed; 1 rejected and held; 2 infected, in the virus holding\n"
    "directory; 3 not an allowed type, held; 4 the scanner or another tool failed,\n"
    "held, not known clean; 5 (with --db) a duplicate, held; 64 usage error;\n"
    "78 configuration refused.\n"
    "Under --board synchronet the name and description come from sbbsfile.nam and\n"
    "sbbsfile.des in SBBSNODE, which are written back after a pass.\n"
    "sgtcheck --sweep [options] DIR... tests whole trees: see sgtcheck-sweep(1).\n"
    "See sgtcheck(1).\n";

constexpr size_t ConfigLimit = 1 << 20;
constexpr size_t DescriptionLimit = 1 << 20;
constexpr size_t RecordLimit = 1 << 16;
constexpr size_t HeldRecordLimit = 4 << 20;  // a held upload's record, as its readers take it
// The file of a private directory that says whose it is and where the upload
// lies while the pass runs.
constexpr const char* RecordName = "SGTCHECK.RUN";
// The time limit of a pass for the boards that wait for ever (WWIV, Maximus).
constexpr unsigned DefaultHookSeconds = 900;
const std::string ReportIndent(31, ' ');

int64_t started_us = 0;
// SGT_LOG as the board set it: the pass runs with it blanked, so that this
// program writes the one line.
std::string log_setting;
// The holding directory and reject listing (host paths), once SGT.CFG is
// read: where an upload goes that must leave the board's reach without a pass.
std::string known_holding_host, known_virus_host, known_listing_host;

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
struct CheckRun {
  CheckOptions options;
  std::string upload_host;  // as named on the command line
  VerdictRecord record;
};

// What the pass is run with, for the steps after it.
struct Pass {
  CheckRun out;
  std::string private_host, node_host, upload_real, own_name, known_name, dos_name, sbbs_node;
  // Where the file lies for the pass: its own path (tested in place), an
  // alias beside it, or a parking directory out of the board's reach.
  std::string tested_host, park_dir;
  bool parked = false;    // moved out of its directory for the pass
  bool own_park = false;  // park_dir is this run's own (not the upload's directory)
  DescriptionText description;
  bool have_description_file = false;
  std::vector<std::string> lines_before;
  bool prepared = false;
  // SGT.CFG names a scanner (line 16) that is not there: the pass skips the
  // scan, and a 0 would promise a test that never ran.
  std::string missing_scanner;
  char upload_drive = 0, node_drive = 0;
};

int finish(CheckRun& out) {
  VerdictRecord& r = out.record;
  r.program = "sgtcheck";
  if (const char* node = host_setting("SBBSNODE"); r.node.empty() && node) r.node = node;
  if (r.verdict.empty()) r.verdict = verdict_of_reason(r.reason);
  r.seconds = elapsed();
  if (!out.options.json.empty() && !host_write_whole_file(out.options.json, verdict_to_json(r)))
    host_error_line("sgtcheck: the verdict could not be written to " + out.options.json);
  const std::string& log = log_setting;
  if (!log.empty() &&
      !write_verdict_log(log, "sgtcheck", verdict_log_line(r, out.upload_host, host_wall_clock_seconds())))
    host_error_line("sgtcheck: the log " + log + " could not be written");
  return status_of_verdict(r);
}

bool regular_file(const std::string& path) {
  HostFileInfo info;
  return host_stat(path, &info) == HostFileOk && info.kind == HostEntryKind::Regular;
}

// A regular file under this very name (a link to one is not).
bool plain_file(const std::string& path) {
  HostFileInfo info;
  return host_lstat(path, &info) == HostFileOk && info.kind == HostEntryKind::Regular;
}

// Copies a file to a name nobody holds, then removes the original: for a
// move between two file systems, where a rename cannot go.
bool copy_then_remove(const std::string& from, const std::string& to) {
  HostOpenFlags in_flags;
  int in = -1, out = -1;
  if (host_open(from, in_flags, &in) != HostFileOk) return false;
  HostOpenFlags out_flags;
  out_flags.read = false;
  out_flags.write = true;
  out_flags.create = true;
  out_flags.exclusive = true;
  if (host_open(to, out_flags, &out) != HostFileOk) {
    host_close(in);
    return false;
  }
  int64_t copied = 0;
  const bool done = host_copy_rest(in, out, &copied) == HostFileOk && host_sync(out) == HostFileOk;
  host_close(in);
  host_close(out);
  if (!done) {
    host_unlink(to);
    return false;
  }
  return host_unlink(from) == HostFileOk;
}

// Moves a file into the directory under its name, or the first free
// name~N; never over a file there. The new path, or empty.
std::string move_into(const std::string& from, const std::string& directory, const std::string& name) {
  HostFileInfo from_info, to_info;
  const bool same_disk = host_stat(parent_of(from), &from_info) == HostFileOk &&
                         host_stat(directory, &to_info) == HostFileOk && from_info.device == to_info.device;
  for (int n = 0; n < 1000; ++n) {
    const std::string to = directory + "/" + numbered_name(name, n);
    if (same_disk ? host_rename_new(from, to) : copy_then_remove(from, to)) return to;
    if (!plain_file(from)) return "";
    HostFileInfo taken;
    if (host_lstat(to, &taken) != HostFileOk) return "";  // not taken, yet it failed: give up
  }
  return "";
}

// Appends an entry to the reject listing, as a pass files one: the
// description's UPDESC text, then the report lines, CR LF after each. A
// listing that is a link is not written through.
void file_in_listing(const std::string& updesc, const std::string& report) {
  if (known_listing_host.empty()) return;
  HostFileInfo info;
  if (host_lstat(known_listing_host, &info) == HostFileOk && info.kind != HostEntryKind::Regular) {
    host_error_line("sgtcheck: the reject listing " + known_listing_host +
                    " is not a plain file; nothing is filed");
    return;
  }
  HostOpenFlags flags;
  flags.write = true;
  flags.create = true;
  int fd = -1;
  if (host_open(known_listing_host, flags, &fd) != HostFileOk) {
    host_error_line("sgtcheck: the reject listing " + known_listing_host + " could not be opened");
    return;
  }
  int64_t end = 0;
  const std::string text = updesc + report + "\r\n";
  size_t done = 0;
  if (host_seek(fd, 0, 2, &end) != HostFileOk ||
      host_write(fd, text.data(), text.size(), &done) != HostFileOk)
    host_error_line("sgtcheck: the reject listing " + known_listing_host + " could not be written");
  host_close(fd);
}

// Holds a file in the holding directory under its own name (or name~N),
// with an entry in the reject listing that says why. The held path, or
// empty when there is no holding directory or the move failed.
std::string hold_on_host(const std::string& file, const std::string& own_name, const std::string& why,
                         const std::string& updesc) {
  if (known_holding_host.empty()) return "";
  const std::string held = move_into(file, known_holding_host, own_name);
  if (held.empty()) return "";
  file_in_listing(updesc, ReportIndent + "| (" + own_name + ") " + why + "\r\n" + ReportIndent +
                              "| and has been moved to the holding directory.");
  return held;
}

// Before an ending without a pass, for a board that deletes the file on any
// status but 0 (Synchronet) or publishes whatever is still at the path (WWIV,
// Maximus): the upload is put out of the board's reach, and the board's
// operator is told where. A link is left alone (the board removes or
// publishes only the link, and what it leads to is nobody's upload).
void keep_from_board(BoardProfile board, const std::string& upload, const std::string& why) {
  if (!(board_deletes_on_failure(board) || board_reads_only_presence(board)) || upload.empty() ||
      !plain_file(upload))
    return;
  const std::string own = last_component(upload);
  std::string kept = hold_on_host(upload, own, "was not tested: " + why, "");
  if (kept.empty()) {
    // No holding directory known: beside the upload under a name the board
    // does not list (a dot name, which no file area shows).
    kept = move_into(upload, parent_of(upload), "." + own + ".sgtcheck-kept");
  }
  if (kept.empty())
    host_error_line("sgtcheck: " + upload + " could not be put out of the board's reach");
  else
    host_error_line("sgtcheck: " + upload + " is kept as " + kept + ", out of the board's reach");
}

// An ending before any pass: one line on standard error that says why.
int refuse(CheckRun& out, Reason reason, const std::string& why) {
  host_error_line("sgtcheck: " + why);
  keep_from_board(out.options.board, out.options.upload, why);
  out.record = VerdictRecord{};
  put_reason(out.record, reason);
  const int status = finish(out);
  return reason == Reason::Missing ? StatusUsage : status;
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

// Reads what a board or the sysop named (SGT.CFG, the description): a
// regular file only, opened without waiting, so that a FIFO nobody writes
// or a device never holds the run. With devices_are_empty a character
// device (the description file /dev/null, whose finished text is written
// through to it) reads as empty, unread.
bool read_named_file(const std::string& path, size_t limit, std::string* bytes, std::string* why,
                     bool devices_are_empty = false) {
  switch (host_read_regular_file(path, limit, bytes)) {
    case HostReadResult::Ok:
      return true;
    case HostReadResult::CharacterDevice:
      if (devices_are_empty) {
        bytes->clear();
        return true;
      }
      [[fallthrough]];
    case HostReadResult::NotRegular:
      *why = path + " is not a regular file";
      return false;
    case HostReadResult::CannotOpen:
    case HostReadResult::ReadError:
      break;
  }
  *why = path + " cannot be read";
  return false;
}

// The 35 lines of SGT.CFG, counted as the tester counts them (carriage
// returns, and a last line without one).
bool read_config_lines(const std::string& path, Config* config, std::string* why) {
  std::string bytes, cannot;
  if (!read_named_file(path, ConfigLimit, &bytes, &cannot)) {
    *why = "the configuration " + cannot;
    return false;
  }
  int lines = 0;
  for (const char c : bytes) lines += c == '\r';
  const size_t last_cr = bytes.find_last_of('\r');
  const std::string tail = last_cr == std::string::npos ? bytes : bytes.substr(last_cr + 1);
  if (tail.find_first_not_of('\n') != std::string::npos) ++lines;
  if (lines != ConfigLineCount) {
    // The words siftgate uses for a file with line feeds and not one
    // carriage return.
    if (bytes.find('\n') != std::string::npos && bytes.find('\r') == std::string::npos)
      *why = "the configuration " + path +
             " has Unix line ends (LF without CR); each of its 35 lines must end in CR LF";
    else
      *why =
          "the configuration " + path + " holds " + std::to_string(lines) + " lines ended by CR LF, not 35";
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

std::string today_text() {
  const HostLocalTime t = host_local_time(host_wall_clock_seconds());
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", t.month % 100, t.day % 100, t.year % 100);
  return text;
}

// The run that made a private directory, when its record is whole.
bool read_record(const std::string& directory, RunRecord* record) {
  std::string text, why;
  return plain_file(directory + "/" + RecordName) &&
         read_named_file(directory + "/" + RecordName, RecordLimit, &text, &why) &&
         parse_run_record(text, record);
}

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    size_t length = 0;
    if (utf8_decode(text, &length) < 0 || length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// The record a pass left beside an upload it held names the directory and
// the name the pass saw: for an upload parked for its pass (or tested under
// an alias) that is the parking directory, which goes after the pass, and
// the alias. The record is made to name the upload's own directory and name,
// where a release puts it back (a name that is no UTF-8, which a record
// cannot carry, stays as the pass wrote it). With parked_in, only a record
// that names that parking directory and the held file's own name is taken.
bool point_record_at_upload(const std::string& held, const std::string& upload_dir,
                            const std::string& own_name, const std::string& parked_in = "") {
  const std::string path =
      parent_of(held) + "/" + HeldRecordDirectory + "/" + last_component(held) + HeldRecordEnding;
  HostFileInfo held_info;
  std::string text, why;
  VerdictRecord record;
  HeldFacts facts;
  if (!plain_file(path) || host_lstat(held, &held_info) != HostFileOk ||
      !read_named_file(path, HeldRecordLimit, &text, &why) || !parse_held_record(text, &record, &facts) ||
      facts.inode != held_info.inode || facts.device != held_info.device || !is_utf8(upload_dir))
    return false;
  if (!parked_in.empty() && (facts.upload_dir != parked_in || facts.held_name != last_component(held)))
    return false;
  facts.upload_dir = upload_dir;
  if (is_utf8(own_name)) facts.upload_name = own_name;
  if (!host_write_whole_file(path, held_record_json(record, facts))) {
    host_error_line("sgtcheck: the record " + path + " could not be written");
    return false;
  }
  return true;
}

// What runs killed before their end left in the work directory: each
// private directory whose run is dead (its pid gone, or taken by another
// process since) is claimed by one rename, so that two runs never both act
// on it; the upload it kept from the board goes to the holding directory
// with an entry in the reject listing and a line here, and the directory
// goes. A directory without a whole record, or of a live run, is left as it is.
void recover_dead_runs(const std::string& work_host) {
  HostDirectory* listing = nullptr;
  if (host_open_directory(work_host, &listing) != HostFileOk) return;
  std::vector<std::string> names;
  std::string name;
  HostEntryKind kind;
  while (host_next_entry(listing, &name, &kind))
    if (name.size() == 8 && (name[0] == 'S' || name[0] == 'K')) names.push_back(name);
  host_close_directory(listing);
  const unsigned long pid = static_cast<unsigned long>(host_process_id());
  for (const std::string& dead : names) {
    const std::string directory = work_host + "/" + dead;
    HostFileInfo info;
    RunRecord record;
    if (host_lstat(directory, &info) != HostFileOk || info.kind != HostEntryKind::Directory ||
        !read_record(directory, &record))
      continue;
    std::string identity;
    if (host_process_identity(record.pid, &identity) && identity == record.identity) continue;  // alive
    // A claimed directory (K and the claiming run's pid in its low 24 bits)
    // whose claimant still runs is that run's, even before its record says
    // so: taken away for a moment, the claimant would find its parking
    // directory gone, hold nothing, and remove the directory with the upload
    // when it came back.
    if (dead[0] == 'K') {
      const unsigned long claimant = std::strtoul(dead.substr(1).c_str(), nullptr, 16) & 0xFFFFFFUL;
      if (claimant != 0 && host_process_identity(static_cast<long>(claimant), &identity)) continue;
    }
    std::string claimed;
    for (unsigned long attempt = 0; attempt < 64 && claimed.empty(); ++attempt) {
      const std::string candidate = work_host + "/K" + hex((pid + (attempt << 24)) & 0xFFFFFFFUL, 7);
      if (host_rename_new(directory, candidate))
        claimed = candidate;
      else if (host_lstat(directory, &info) != HostFileOk)
        break;  // another run took it
    }
    if (claimed.empty()) continue;
    // Another run may have claimed it between the look and the rename: its
    // record then names a live run, and the directory goes back to it.
    RunRecord now;
    if (!read_record(claimed, &now)) continue;
    if (host_process_identity(now.pid, &identity) && identity == now.identity) {
      host_rename_new(claimed, directory);
      continue;
    }
    // The claim is this run's from here: a run that dies while it holds the
    // upload leaves a record of its own, and the next run claims it again.
    const std::string parked_in = parent_of(record.parked);
    const long dead_pid = record.pid;
    if (record.parked.compare(0, directory.size() + 1, directory + "/") == 0)
      record.parked = claimed + record.parked.substr(directory.size());
    record.pid = static_cast<long>(pid);
    if (!host_process_identity(record.pid, &record.identity) ||
        !write_file(claimed + "/" + RecordName, run_record_text(record)))
      continue;
    std::string updesc;
    {
      std::string why;
      if (plain_file(claimed + "/UPDESC"))
        read_named_file(claimed + "/UPDESC", DescriptionLimit, &updesc, &why);
    }
    const std::string own = last_component(record.upload);
    const std::string& parked = record.parked;
    std::vector<std::string> files;
    const std::string park_dir = parent_of(parked);
    if (record.own_parking) {
      HostDirectory* d = nullptr;
      if (host_open_directory(park_dir, &d) == HostFileOk) {
        while (host_next_entry(d, &name, &kind))
          if (plain_file(park_dir + "/" + name)) files.push_back(park_dir + "/" + name);
        host_close_directory(d);
      }
    } else if (parked != record.upload && plain_file(parked)) {
      files.push_back(parked);  // an alias beside the upload, under a name of that run's own
    }
    // A run killed after its pass held the upload under the alias it was
    // tested as, before the upload had its own name back: the held file is
    // known by its record, which names that run's parking directory, and
    // takes its own name (as a finished run gives it).
    const std::string alias = last_component(parked);
    if (files.empty() && record.own_parking && alias != own)
      for (const std::string& holding : {known_holding_host, known_virus_host}) {
        const std::string held = holding + "/" + alias;
        if (holding.empty() || !plain_file(held) ||
            !point_record_at_upload(held, parent_of(record.upload), own, parked_in))
          continue;
        const std::string named = move_into(held, holding, own);
        host_error_line("sgtcheck: " + record.upload + " was held as " + held +
                        " by a run that was killed (pid " + std::to_string(dead_pid) +
                        ") before it had its own name back; it is " + (named.empty() ? held : named) +
                        " now");
      }
    bool kept = true;
    for (const std::string& file : files) {
      const std::string as = file == parked ? own : last_component(file);
      const std::string held = hold_on_host(file, as, "was not tested: its test was killed", updesc);
      if (held.empty()) {
        kept = false;
        host_error_line("sgtcheck: " + record.upload + " was left untested at " + file +
                        " by a run that was killed (pid " + std::to_string(dead_pid) +
                        "), and no holding directory takes it");
      } else {
        host_error_line("sgtcheck: " + record.upload + " was left untested by a run that was killed (pid " +
                        std::to_string(dead_pid) + "); it is held as " + held);
      }
    }
    if (!kept) continue;  // what could not be held stays in the claimed directory
    if (record.own_parking && park_dir.compare(0, claimed.size() + 1, claimed + "/") != 0) {
      uint64_t left = 0;
      host_remove_contents(park_dir, &left);
      host_rmdir(park_dir);
    }
    remove_private(claimed);
  }
}

// Everything before the pass. Returns the exit status of an ending before
// any pass, or -1 when the pass is to run (pass then holds what it runs with).
int prepare_pass(Pass& pass) {
  CheckRun& out = pass.out;
  CheckOptions& o = out.options;
  const BoardProfile board = o.board;
  const std::string sbbs_node = setting("SBBSNODE");
  std::string sbbs_named;  // the name in sbbsfile.nam, in Synchronet's case
  if (board == BoardProfile::Synchronet && !sbbs_node.empty()) {
    // The name Synchronet wrote is the one to trust: the path on the command
    // line went through a shell when it held a blank, and $ or ` in it may
    // have been expanded there.
    std::string bytes, why;
    if (read_named_file(sbbs_node + "/sbbsfile.nam", 4096, &bytes, &why)) {
      const std::string named = first_line(bytes);
      sbbs_named = named;
      const std::string candidate = parent_of(o.upload) + "/" + named;
      if (!named.empty() && named.find('/') == std::string::npos && named != "." && named != ".." &&
          candidate != o.upload) {
        HostFileInfo info;
        if (host_lstat(candidate, &info) == HostFileOk) o.upload = candidate;
      }
    }
  }
  if (board == BoardProfile::Wwiv) {
    // WWIV gives the name in lower case, whatever the file's own case.
    HostFileInfo info;
    if (host_lstat(o.upload, &info) != HostFileOk) {
      const std::string wanted = upper_case(last_component(o.upload));
      HostDirectory* d = nullptr;
      std::string found, name;
      int matches = 0;
      HostEntryKind kind;
      if (host_open_directory(parent_of(o.upload), &d) == HostFileOk) {
        while (host_next_entry(d, &name, &kind))
          if (upper_case(name) == wanted) {
            found = name;
            ++matches;
          }
        host_close_directory(d);
      }
      if (matches == 1) o.upload = parent_of(o.upload) + "/" + found;
    }
  }
  out.upload_host = o.upload;
  HostFileInfo upload_info;
  if (host_lstat(o.upload, &upload_info) == HostFileOk && upload_info.kind == HostEntryKind::Link) {
    // A link is never followed: it may lead anywhere, and what the board
    // publishes is the link. Nothing is moved.
    const BoardProfile keep = o.board;
    o.board = BoardProfile::Generic;
    const int status =
        refuse(out, Reason::Usage, o.upload + " is a symbolic link; it is not followed, and not tested");
    o.board = keep;
    return status;
  }
  if (host_lstat(o.upload, &upload_info) == HostFileOk && upload_info.kind != HostEntryKind::Regular) {
    const BoardProfile keep = o.board;  // nothing to keep from the board: it is no upload
    o.board = BoardProfile::Generic;
    const int status = refuse(out, Reason::Usage, o.upload + " is not a regular file; it is not tested");
    o.board = keep;
    return status;
  }
  if (!regular_file(o.upload)) return refuse(out, Reason::Missing, o.upload + ": no such file");
  std::string upload_real;
  if (!host_real_path(parent_of(o.upload), &upload_real))
    return refuse(out, Reason::Missing, o.upload + ": its directory cannot be reached");
  const std::string own_name = last_component(o.upload);
  if (upload_real.find_first_of(";=") != std::string::npos)
    return refuse(out, Reason::Usage,
                  o.upload + ": a directory whose path holds ';' or '=' cannot be a drive");

  Config config;
  std::string why;
  if (!read_config_lines(o.config, &config, &why)) return refuse(out, Reason::Config, why);
  if (!config.holding_dir.empty()) {
    std::string host;
    HostFileInfo info;
    if (dos_host_path(config.holding_dir, &host) == dos_ok && host_stat(host, &info) == HostFileOk &&
        info.kind == HostEntryKind::Directory)
      known_holding_host = host;
  }
  if (!config.virus_holding_dir.empty()) {
    std::string host;
    HostFileInfo info;
    if (dos_host_path(config.virus_holding_dir, &host) == dos_ok && host_stat(host, &info) == HostFileOk &&
        info.kind == HostEntryKind::Directory && host != known_holding_host)
      known_virus_host = host;
  }
  if (!config.reject_listing.empty()) {
    std::string host;
    if (dos_host_path(config.reject_listing, &host) == dos_ok) known_listing_host = host;
  }
  std::string work_host;
  HostFileInfo info;
  if (config.work_dir.empty() || dos_host_path(config.work_dir, &work_host) != dos_ok ||
      host_stat(work_host, &info) != HostFileOk || info.kind != HostEntryKind::Directory)
    return refuse(out, Reason::Config,
                  "the work directory (line 2) " + config.work_dir +
                      " is not a directory reachable through SGT_DRIVES");
  recover_dead_runs(work_host);
  if (!config.scanner_path.empty() && !file_exists(config.scanner_path))
    pass.missing_scanner = config.scanner_path;
  const std::string table = dos_drive_table_text();
  const char drive = free_drive(table);
  if (drive == 0)
    return refuse(out, Reason::Config, "SGT_DRIVES leaves no drive letter free for the upload's directory");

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
    return refuse(out, Reason::Config, "no private directory can be made in the work directory " + work_host);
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
    return refuse(out, Reason::Config,
                  "SGT_DRIVES leaves no drive letter free for the private node directory");
  }
  pass_config.lines[0] = config.work_dir + "\\" + private_name;
  pass_config.lines[1] = std::string(1, node_drive) + ":\\WORK";
  // A board that cannot follow a new name keeps the upload's own format.
  if (board != BoardProfile::Generic && board != BoardProfile::Synchronet && config.convert_target != 0) {
    host_error_line(std::string("sgtcheck: ") + board_name(board) +
                    " cannot follow a converted upload's new name, so the conversion to " +
                    config.convert_format +
                    " (SGT.CFG line 28) is not made; the upload keeps its own format");
    pass_config.lines[27] = "NONE";
    pass_config.lines[28] = "N";
  }
  std::string cfg;
  for (const std::string& line : pass_config.lines) cfg += line + "\r\n";
  const bool remote = !setting("SGT_COM1").empty();
  // A caller the pass can name (its reports quote the name): without
  // --caller, "Caller".
  std::string caller = o.caller;
  if (caller.empty()) caller = "Caller";
  bool prepared = write_file(node_host + "/SGT.CFG", cfg);
  if (!caller.empty()) {
    prepared = prepared && write_file(node_host + "/pcboard.sys", node_record_for(caller, remote));
    std::string srconfig;
    for (int i = 1; i < 32; ++i) srconfig += "\r\n";
    if (!o.caller.empty()) prepared = prepared && write_file(node_host + "/SRCONFIG", srconfig + "1\r\n");
  }

  // The description: the file named, else Synchronet's, else none.
  DescriptionText description;
  bool have_description_file = false;
  if (!o.description_file.empty()) {
    std::string bytes, cannot;
    if (!read_named_file(o.description_file, DescriptionLimit, &bytes, &cannot, true)) {
      remove_private(private_host);
      return refuse(out, Reason::Usage, "the description file " + cannot);
    }
    // Synchronet's own file (%s) is code page 437, as Synchronet keeps it.
    std::string named_real, des_real;
    const bool synchronets = board == BoardProfile::Synchronet && !sbbs_node.empty() &&
                             host_real_path(o.description_file, &named_real) &&
                             host_real_path(sbbs_node + "/sbbsfile.des", &des_real) && named_real == des_real;
    description = synchronets ? read_description(first_line(bytes), true) : read_description(bytes);
    have_description_file = true;
  } else if (board == BoardProfile::Synchronet && !sbbs_node.empty() &&
             plain_file(sbbs_node + "/sbbsfile.des")) {
    std::string bytes, cannot;
    if (read_named_file(sbbs_node + "/sbbsfile.des", DescriptionLimit, &bytes, &cannot))
      description = read_description(first_line(bytes), true);
  } else if (!sbbs_node.empty()) {
    description = read_description(setting("SBBSFILEDESC"));
  }
  // The name as the board knows it, whose case a name given back keeps.
  std::string known_name = own_name;
  if (board == BoardProfile::Generic && !sbbs_node.empty() && !setting("SBBSFILENAME").empty())
    known_name = setting("SBBSFILENAME");
  if (board == BoardProfile::Synchronet && upper_case(sbbs_named) == upper_case(own_name))
    known_name = sbbs_named;

  // The upload under a DOS name: its own when it is one, else an alias.
  // Under a board profile the file leaves its directory for the pass, into a
  // parking directory (the private directory, or a dot directory beside the
  // upload when the private one lies on another file system), so that a run
  // killed in any way leaves nothing at the path for the board to publish;
  // the record written first tells a later run where it is.
  std::string dos_name = own_name;
  std::string tested_host = o.upload, park_dir;
  bool parked = false, own_park = false;
  RunRecord record;
  record.pid = static_cast<long>(pid);
  host_process_identity(record.pid, &record.identity);
  record.upload = upload_real + "/" + own_name;
  if (board != BoardProfile::Generic) {
    if (!is_dos_name(own_name)) dos_name = alias_name(private_name, own_name);
    HostFileInfo upload_dir_info, private_info;
    const bool same_disk = host_stat(upload_real, &upload_dir_info) == HostFileOk &&
                           host_stat(private_host, &private_info) == HostFileOk &&
                           upload_dir_info.device == private_info.device;
    park_dir = same_disk ? private_host + "/UP" : upload_real + "/.sgtcheck-" + private_name;
    record.parked = park_dir + "/" + dos_name;
    record.own_parking = true;
    if (host_mkdir(park_dir) != HostFileOk ||
        !write_file(private_host + "/" + RecordName, run_record_text(record)) ||
        !host_rename_new(o.upload, record.parked)) {
      const bool gone = !regular_file(o.upload);
      host_rmdir(park_dir);
      remove_private(private_host);
      if (gone) return refuse(out, Reason::Vanished, o.upload + " vanished before it was tested");
      return refuse(out, Reason::WorkDirectory,
                    o.upload + " could not be moved out of the board's reach for its test");
    }
    tested_host = record.parked;
    parked = true;
    own_park = true;
  } else if (!is_dos_name(own_name)) {
    // In place under an alias made only under a free name; the record says
    // which, so that a killed run's alias is found again.
    std::string alias_host;
    for (unsigned long attempt = 0; attempt < 64 && alias_host.empty(); ++attempt) {
      const std::string prefix = "S" + hex((pid + (attempt << 24)) & 0xFFFFFFFUL, 7);
      const std::string candidate = alias_name(prefix, own_name);
      record.parked = upload_real + "/" + candidate;
      HostFileInfo taken;
      if (host_lstat(record.parked, &taken) == HostFileOk) continue;
      if (!write_file(private_host + "/" + RecordName, run_record_text(record))) break;
      if (host_rename_new(o.upload, record.parked)) {
        dos_name = candidate;
        alias_host = record.parked;
      } else if (!regular_file(o.upload)) {
        break;
      }
    }
    if (alias_host.empty()) {
      remove_private(private_host);
      if (!regular_file(o.upload))
        return refuse(out, Reason::Vanished, o.upload + " vanished before it was tested");
      return refuse(out, Reason::WorkDirectory, o.upload + " could not be given a DOS name in its directory");
    }
    tested_host = alias_host;
  } else {
    record.parked = record.upload;
    prepared = prepared && write_file(private_host + "/" + RecordName, run_record_text(record));
  }
  prepared =
      prepared && write_file(node_host + "/UPDESC", updesc_text(dos_name, today_text(), description.lines));
  std::vector<std::string> lines_before;
  for (const std::string& line : description.lines) lines_before.push_back(cp437_to_utf8(line));

  // The pass, in this process: the drives for the upload's directory and
  // the private node directory; no verdict file and no log line of its own
  // (its run state is read here, and this program writes the one line).
  std::string drives = table + ";" + std::string(1, drive) + "=" + (parked ? park_dir : upload_real);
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
  pass.tested_host = tested_host;
  pass.park_dir = park_dir;
  pass.parked = parked;
  pass.own_park = own_park;
  pass.sbbs_node = sbbs_node;
  pass.description = description;
  pass.have_description_file = have_description_file;
  pass.lines_before = lines_before;
  pass.prepared = prepared;
  pass.upload_drive = drive;
  pass.node_drive = node_drive;
  return -1;
}

// The upload back where it came from when no pass follows.
void undo_prepare(const Pass& pass) {
  if (pass.tested_host != pass.out.options.upload && plain_file(pass.tested_host))
    host_rename_new(pass.tested_host, pass.out.options.upload);
  if (pass.own_park) host_rmdir(pass.park_dir);
}

bool inside(const std::string& path, const std::string& directory) {
  return !directory.empty() && path.compare(0, directory.size() + 1, directory + "/") == 0;
}

// After the pass, from its outcome: the verdict, the upload back under its
// own name, the description, Synchronet's files, the private directory gone;
// returns the exit status.
int after_pass(Pass& pass, const Outcome& outcome) {
  CheckRun& out = pass.out;
  const CheckOptions& o = out.options;
  const BoardProfile board = o.board;
  const std::string& own_name = pass.own_name;
  const std::string& dos_name = pass.dos_name;
  const bool renamed = dos_name != own_name;
  const std::string& sbbs_node = pass.sbbs_node;
  const std::string& known_name = pass.known_name;
  const DescriptionText& description = pass.description;
  VerdictRecord& r = out.record;
  r = verdict_record(outcome);
  if (r.reason == reason_word(Reason::Missing)) {
    put_reason(r, Reason::Vanished);
  }

  if (r.path.empty() && pass.tested_host != o.upload && regular_file(pass.tested_host))
    r.path = pass.tested_host;
  if ((pass.parked || renamed) && !r.path.empty() && !inside(r.path, pass.park_dir))
    point_record_at_upload(r.path, pass.upload_real, own_name);
  // The pass itself calls such an upload not scanned and leaves it where a
  // board would publish it: sgtcheck's 0 promises every test, so it is held.
  if (!pass.missing_scanner.empty() &&
      (record_is(r, Verdict::Passed) || r.reason == reason_word(Reason::NotScanned))) {
    put_reason(r, Reason::NotScanned);
    host_error_line("sgtcheck: " + own_name + " was not virus scanned: the scanner " + pass.missing_scanner +
                    " (SGT.CFG line 16) does not exist");
    if (!pass.parked && plain_file(r.path)) {
      std::string updesc, why;
      read_named_file(pass.node_host + "/UPDESC", DescriptionLimit, &updesc, &why);
      const std::string held = hold_on_host(
          r.path, given_back_name(own_name, last_component(r.path)),
          "was not virus scanned: the scanner " + pass.missing_scanner + " does not exist", updesc);
      if (!held.empty()) r.path = held;
    }
  }
  // A passed upload goes back into its directory under its own name (its
  // own stem with the new extension after a conversion).
  if (pass.parked && record_is(r, Verdict::Passed) && inside(r.path, pass.park_dir)) {
    const std::string back = given_back_name(own_name, last_component(r.path));
    const std::string target = pass.upload_real + "/" + back;
    if (host_rename_new(r.path, target)) {
      r.path = target;
    } else {
      put_reason(r, Reason::WorkDirectory);
      host_error_line("sgtcheck: " + own_name + " passed, but " + target +
                      " is taken meanwhile; it is not put there");
    }
  }
  // (A DOS name was tested as it is: a conversion has named it already, and
  // a name the holding directory gave it stays.)
  if (!r.path.empty() && renamed && !inside(r.path, pass.park_dir)) {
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
  // What did not pass and still lies in the parking directory (the pass
  // could not hold it) goes to the holding directory: the parking directory
  // is removed, and the board must not find it.
  if (pass.parked && inside(r.path, pass.park_dir) && plain_file(r.path)) {
    std::string updesc, why;
    read_named_file(pass.node_host + "/UPDESC", DescriptionLimit, &updesc, &why);
    const std::string held = hold_on_host(r.path, given_back_name(own_name, last_component(r.path)),
                                          "was not tested to the end (" + r.reason + ")", updesc);
    if (!held.empty()) {
      r.path = held;
    } else if (board_deletes_on_failure(board)) {
      const std::string kept = move_into(r.path, pass.upload_real, "." + own_name + ".sgtcheck-kept");
      if (!kept.empty()) r.path = kept;
    }
    if (inside(r.path, pass.park_dir)) {
      host_error_line("sgtcheck: " + own_name + " cannot be held; it stays in " + pass.private_host);
      pass.private_host.clear();  // kept, for the operator and the next run
    } else {
      host_error_line("sgtcheck: " + own_name + " is kept as " + r.path + ", out of the board's reach");
    }
  }
  r.name = r.path.empty() ? std::string() : last_component(r.path);
  // The report names the upload as the pass knew it; the hook knows its own name.
  if (renamed)
    for (std::string& line : r.report)
      for (size_t at = line.find(dos_name); at != std::string::npos;
           at = line.find(dos_name, at + own_name.size()))
        line.replace(at, dos_name.size(), own_name);
  if (record_is(r, Verdict::Passed) && (r.path.empty() || !regular_file(r.path))) {
    put_reason(r, Reason::Vanished);
  }
  if (record_is(r, Verdict::Passed) && !r.path.empty()) {
    std::string real;
    if (host_real_path(r.path, &real)) r.path = real;
  }
  // Asked to (--db), a passed upload whose members a file of the sweep's
  // database already holds, packed however, is held as that file's duplicate.
  if (!o.db.empty() && record_is(r, Verdict::Passed) && !pass.private_host.empty()) {
    const DuplicateCheck duplicate = check_upload_against_sweep_db(o.db, o.config, r.path, pass.private_host);
    if (!duplicate.checked) {
      host_error_line("sgtcheck: " + own_name + " was not looked up for duplicates: " + duplicate.error);
    } else if (!duplicate.duplicate_of.empty()) {
      std::string updesc, why;
      read_named_file(pass.node_host + "/UPDESC", DescriptionLimit, &updesc, &why);
      const std::string because = "is a duplicate of " + duplicate.duplicate_of;
      const std::string held = hold_on_host(r.path, last_component(r.path), because, updesc);
      if (held.empty()) {
        // Not held, it stays passed: a board may delete what fails at its path.
        host_error_line("sgtcheck: " + own_name + " " + because + ", but it could not be held; it passes");
      } else {
        host_error_line("sgtcheck: " + own_name + " " + because + ", held in the holding directory");
        put_reason(r, Reason::Duplicate);
        r.report.push_back("(" + own_name + ") " + because);
        r.path = held;
      }
    }
  }

  // The finished description back to the caller's file, and to Synchronet.
  const std::string sbbs_des = sbbs_node.empty() ? std::string() : sbbs_node + "/sbbsfile.des";
  std::string description_real;
  const bool description_is_sbbs =
      board == BoardProfile::Synchronet && !sbbs_des.empty() && pass.have_description_file &&
      host_real_path(o.description_file, &description_real) && [&] {
        std::string des_real;
        return host_real_path(sbbs_des, &des_real) && des_real == description_real;
      }();
  if (pass.have_description_file && !description_is_sbbs && record_is(r, Verdict::Passed) &&
      r.description != pass.lines_before &&
      !host_write_whole_file(o.description_file, write_description(description, r.description)))
    host_error_line("sgtcheck: the description file " + o.description_file + " could not be written");
  if (!sbbs_node.empty() && record_is(r, Verdict::Passed)) {
    const std::string name = given_back_name(known_name, upper_case(r.name));
    bool written = false;
    if (board == BoardProfile::Synchronet) {
      // Synchronet reads the first line of each: the name the file has now,
      // and one line of at most 58 characters in code page 437.
      written =
          host_write_whole_file(sbbs_node + "/sbbsfile.nam", name) &&
          host_write_whole_file(sbbs_des, synchronet_description_line(r.description, description.lines));
    } else {
      const DescriptionText sbbs = read_description(setting("SBBSFILEDESC"));
      written = host_write_whole_file(sbbs_node + "/sbbsfile.nam", name + "\n") &&
                host_write_whole_file(sbbs_des, write_description(sbbs, r.description));
    }
    if (!written)
      host_error_line("sgtcheck: sbbsfile.nam and sbbsfile.des could not be written into " + sbbs_node);
  }
  if (pass.own_park && !pass.private_host.empty() && !inside(pass.park_dir, pass.private_host)) {
    uint64_t left = 0;
    host_remove_contents(pass.park_dir, &left);
    host_rmdir(pass.park_dir);
  }
  remove_private(pass.private_host);
  r.node = sbbs_node;
  if (record_is(r, Verdict::Error) || record_is(r, Verdict::NotRun))
    host_error_line("sgtcheck: " + own_name + ": " + r.verdict + " (" + r.reason + ")" +
                    (r.path.empty() ? std::string() : ", now at " + r.path));
  return finish(out);
}

// The words of a command line that could not be read, for a board that
// deletes on failure: the upload they name (an absolute path in the last
// words, which Synchronet's %F may have split at blanks) is kept from it all
// the same, held by the SGT.CFG they name when it can be read.
void keep_after_usage_error(const std::vector<std::string>& words, BoardProfile board) {
  if (!board_deletes_on_failure(board) && !board_reads_only_presence(board)) return;
  std::string upload, config = CheckOptions{}.config;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--config" && i + 1 < words.size()) config = words[i + 1];
    if (words[i].compare(0, 9, "--config=") == 0) config = words[i].substr(9);
  }
  for (size_t start = words.size(); start-- > 0 && !words[start].empty() && words[start][0] != '-';) {
    std::string joined = words[start];
    for (size_t i = start + 1; i < words.size(); ++i) joined += " " + words[i];
    if (joined[0] == '/' && plain_file(joined)) upload = joined;
  }
  // WWIV's directory and name, Maximus's path, stem and extension.
  for (size_t start = 0; upload.empty() && start < words.size(); ++start) {
    if (words[start].empty() || words[start][0] != '/') continue;
    const std::string directory = words[start].back() == '/' ? words[start] : words[start] + "/";
    if (start + 1 < words.size() && plain_file(directory + words[start + 1]))
      upload = directory + words[start + 1];
    if (start + 2 < words.size() && plain_file(directory + words[start + 1] + words[start + 2]))
      upload = directory + words[start + 1] + words[start + 2];
  }
  if (upload.empty()) return;
  Config parsed;
  std::string why;
  if (read_config_lines(config, &parsed, &why) && !parsed.holding_dir.empty()) {
    std::string host;
    HostFileInfo info;
    if (dos_host_path(parsed.holding_dir, &host) == dos_ok && host_stat(host, &info) == HostFileOk &&
        info.kind == HostEntryKind::Directory)
      known_holding_host = host;
    if (!parsed.reject_listing.empty() && dos_host_path(parsed.reject_listing, &host) == dos_ok)
      known_listing_host = host;
  }
  keep_from_board(board, upload, "the board's command line was refused");
}

unsigned hook_seconds() {
  const char* value = host_setting("SGT_CHECK_TIMEOUT");
  const std::string text = value ? value : "";
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return DefaultHookSeconds;
  return static_cast<unsigned>(std::stoul(text));
}

}  // namespace

int main(int argc, char** argv) {
  started_us = host_monotonic_microseconds();
  if (const char* log = host_setting("SGT_LOG")) log_setting = log;
  std::vector<std::string> words(argv + 1, argv + argc);
  // The modes that run many passes, or a job's part of one.
  if (!words.empty() && words[0] == "--sweep") return sweep_main(words);
  if (!words.empty() && words[0] == "--merge") return merge_main(words);
  if (!words.empty() && words[0] == "--member-hash") return member_hash_main(words);
  CheckRun out;
  out.options.board =
      board_from_environment(host_setting("SBBSCTRL") != nullptr, host_setting("SBBSNODE") != nullptr);
  std::string error;
  if (!parse_check_options(words, &out.options, &error)) {
    host_error_line("sgtcheck: " + error + " (sgtcheck --help tells the options)");
    char* tool_argv[] = {argv[0], nullptr};
    machine_start_tool(1, tool_argv);
    keep_after_usage_error(words, out.options.board);
    put_reason(out.record, Reason::Usage);
    out.record.program = "sgtcheck";
    if (const char* node = host_setting("SBBSNODE")) out.record.node = node;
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
  if (board_reads_only_presence(out.options.board)) {
    // WWIV and Maximus hand over their own terminal and sockets and wait
    // for ever: none of it is the pass's, and the pass has a limit of its own.
    host_hook_detach(log_setting == "syslog" ? std::string() : log_setting);
    host_stop_after_seconds(hook_seconds());
  }
  out.upload_host = out.options.upload;
  char* tool_argv[] = {argv[0], nullptr};
  machine_start_tool(1, tool_argv);
  dos_tell_drive_table_problems("sgtcheck");
  // From here every signal that can be caught ends the run with the upload
  // held: a board that reads a killed tester as a pass must never find an
  // untested file at its path.
  machine_catch_stop_signals();
  host_catch_quit_signal();
  Pass pass;
  pass.out = out;
  const int refused = prepare_pass(pass);
  if (refused >= 0) return refused;
  if (!pass.prepared) {
    undo_prepare(pass);
    remove_private(pass.private_host);
    return refuse(pass.out, Reason::WorkDirectory, "the private node directory could not be written");
  }
  // No local screen unless asked for: a board's hook has no console.
  if (!pass.out.options.screen) host_quiet_standard_output();
  static char program[] = "siftgate";
  std::string config = std::string(1, pass.node_drive) + ":\\SGT.CFG";
  std::string upload = std::string(1, pass.upload_drive) + ":\\" + pass.dos_name;
  static char mode[] = "UPLOAD", updesc[] = "UPDESC";
  char* pass_argv[] = {program, config.data(), upload.data(), mode, updesc, nullptr};
  machine_start(5, pass_argv);
  static RunState state;
  state.pauses_unseen = !pass.out.options.screen && setting("SGT_COM1").empty();  // no console, no caller
  const Outcome outcome = run_pass(state);
  // The pass is over: only its outcome is read, and this program's status is the process's.
  dos_terminate(static_cast<uint8_t>(after_pass(pass, outcome)));
}
