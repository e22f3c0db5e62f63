// The held uploads of a board and the actions on them.
#include "sgtreview/board.h"

#include <algorithm>

#include "common/text_helpers.h"
#include "platform/codepage437.h"
#include "platform/dos_files.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_hook.h"
#include "platform/host_outputs.h"
#include "sgtreview/host_review.h"

namespace {

constexpr size_t ConfigLimit = 1 << 20;
constexpr size_t RecordLimit = 4 << 20;
constexpr size_t ListingLimit = 64 << 20;
constexpr size_t OutputLimit = 256 * 1024;
constexpr int RetestTimeoutMs = 30 * 60 * 1000;
constexpr int ListingTimeoutMs = 60 * 1000;
constexpr const char* RetestEnding = ".retest.json";
constexpr const char* LockEnding = ".lock";

std::string records_of(const ReviewSetup& setup, char where) {
  return (where == 'v' ? setup.virus : setup.holding) + "/" + HeldRecordDirectory;
}

bool is_kind(const std::string& path, HostEntryKind kind, HostFileInfo* info = nullptr) {
  HostFileInfo local;
  HostFileInfo* i = info ? info : &local;
  return host_lstat(path, i) == HostFileOk && i->kind == kind;
}

bool read_record(const std::string& path, VerdictRecord* record, HeldFacts* facts) {
  std::string text;
  return is_kind(path, HostEntryKind::Regular) &&
         host_read_regular_file(path, RecordLimit, &text) == HostReadResult::Ok &&
         parse_held_record(text, record, facts);
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  HostDirectory* d = nullptr;
  if (directory.empty() || host_open_directory(directory, &d) != HostFileOk) return names;
  std::string name;
  HostEntryKind kind;
  while (host_next_entry(d, &name, &kind)) names.push_back(name);
  host_close_directory(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<ListingEntry> read_listing(const ReviewSetup& setup) {
  std::string bytes;
  if (setup.listing.empty() || !is_kind(setup.listing, HostEntryKind::Regular) ||
      host_read_regular_file(setup.listing, ListingLimit, &bytes) != HostReadResult::Ok)
    return {};
  return parse_reject_listing(bytes);
}

void add_entries(const ReviewSetup& setup, char where, const std::vector<ListingEntry>& listing,
                 std::vector<HeldEntry>* entries) {
  const std::string directory = where == 'v' ? setup.virus : setup.holding;
  if (directory.empty()) return;
  // The virus holding directory may be the holding directory itself.
  if (where == 'v' && directory == setup.holding) return;
  const std::string records = directory + "/" + HeldRecordDirectory;
  // Records by the file they were written for, for a file renamed since.
  struct Kept {
    VerdictRecord record;
    HeldFacts facts;
  };
  std::vector<Kept> kept;
  bool records_read = false;
  for (const std::string& name : names_in(directory)) {
    if (!plain_entry_name(name)) continue;
    HostFileInfo info;
    const std::string path = directory + "/" + name;
    if (!is_kind(path, HostEntryKind::Regular, &info)) continue;
    HeldEntry e;
    e.where = where;
    e.id = entry_id(where, name);
    e.held_name = name;
    e.host_path = path;
    e.size = info.size;
    e.modified = info.modified;
    e.device = info.device;
    e.inode = info.inode;
    e.has_record = read_record(records + "/" + name + HeldRecordEnding, &e.record, &e.facts) &&
                   (e.facts.inode == 0 || e.facts.inode == e.inode);
    if (!e.has_record) {
      if (!records_read) {
        records_read = true;
        for (const std::string& r : names_in(records)) {
          Kept k;
          if (r.ends_with(HeldRecordEnding) && !r.ends_with(RetestEnding) &&
              read_record(records + "/" + r, &k.record, &k.facts))
            kept.push_back(k);
        }
      }
      for (const Kept& k : kept)
        if (k.facts.inode == e.inode && k.facts.device == e.device) {
          e.has_record = true;
          e.record = k.record;
          e.facts = k.facts;
        }
    }
    HeldFacts retest_facts;
    e.has_retest = read_record(records + "/" + name + RetestEnding, &e.retest, &retest_facts) &&
                   retest_facts.inode == e.inode && retest_facts.device == e.device &&
                   retest_facts.time == e.modified;
    // The listing's last open entry of this name (or the name the record
    // says it was held under).
    const std::string recorded = e.has_record ? utf8_to_cp437(e.facts.held_name) : std::string();
    for (auto it = listing.rbegin(); it != listing.rend(); ++it)
      if (it->closed.empty() && (upper_case(it->held_name) == upper_case(name) ||
                                 (!recorded.empty() && it->held_name == recorded))) {
        e.has_listing = true;
        e.listing = *it;
        break;
      }
    entries->push_back(e);
  }
}

std::string log_value(const std::string& value) {
  if (value.empty()) return "-";
  for (const unsigned char c : value)
    if (c <= ' ' || c == '"' || c == '\\' || c == '=' || c == 0x7F) return json_string(value);
  return value;
}

void log_action(const ReviewSetup& setup, const HeldEntry& e, const std::string& action,
                const std::string& to, const std::string& reason) {
  if (setup.log.empty()) return;
  const HostLocalTime t = host_local_time(host_wall_clock_seconds());
  char when[40];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  const std::string line = std::string("time=") + when + " review=" + action +
                           " held=" + log_value(e.host_path) + " to=" + log_value(to) +
                           " verdict=" + log_value(e.verdict()) + " sysop=" + log_value(setup.sysop) +
                           " reason=" + log_value(reason);
  write_verdict_log(setup.log, "sgtreview", line);
}

// The entry, locked: the loser of two sysops at once is told so, and an
// entry that went while the lock was awaited is no entry.
struct Locked {
  int fd = -1;
  ~Locked() { host_unlock_entry(fd); }
};

int lock_and_find(const ReviewSetup& setup, const std::string& id, HeldEntry* entry, Locked* lock,
                  std::string* message) {
  char where = 0;
  std::string name;
  if (!parse_entry_id(id, &where, &name) || !find_held(setup, id, entry)) {
    *message = "no held upload has the id " + terminal_safe(id);
    return ReviewNoEntry;
  }
  const std::string records = records_of(setup, where);
  if (!is_kind(records, HostEntryKind::Directory)) {
    const HostFileError made = host_mkdir(records);
    if ((made != HostFileOk && made != HostFileExists) || !is_kind(records, HostEntryKind::Directory)) {
      *message = records + " is not a directory that can be made";
      return ReviewFailed;
    }
  }
  const int got = host_lock_entry(records + "/" + name + LockEnding, &lock->fd);
  if (got == 1) {
    *message = "another sysop is acting on " + entry->held_name + " now; try again";
    return ReviewBusy;
  }
  if (got != 0) {
    *message = "the lock of " + entry->held_name + " cannot be taken in " + records;
    return ReviewFailed;
  }
  HeldEntry again;
  if (!find_held(setup, id, &again) || again.inode != entry->inode) {
    *message = entry->held_name + " is no longer held (another sysop acted on it)";
    return ReviewNoEntry;
  }
  *entry = again;
  return ReviewDone;
}

void forget_records(const ReviewSetup& setup, const HeldEntry& e) {
  const std::string records = records_of(setup, e.where);
  host_unlink(records + "/" + e.held_name + RetestEnding);
  if (!e.has_record) return;
  // The record may carry the name the file was held under before a rename.
  for (const std::string& name : {e.held_name, e.facts.held_name}) {
    VerdictRecord r;
    HeldFacts f;
    const std::string path = records + "/" + name + HeldRecordEnding;
    if (plain_entry_name(name) && read_record(path, &r, &f) && f.inode == e.inode) host_unlink(path);
  }
}

bool close_in_listing(const ReviewSetup& setup, const HeldEntry& e, const std::string& action,
                      const std::string& reason) {
  if (setup.listing.empty()) return true;
  if (is_kind(setup.listing, HostEntryKind::Link)) return false;
  const std::string name = e.has_listing ? e.listing.held_name : utf8_to_cp437(e.held_name);
  return host_append_bytes(setup.listing, closing_line(name, action, utf8_to_cp437(reason)));
}

std::string size_field(uint64_t size) {
  std::string text = std::string(6, ' ') + std::to_string(size);
  return text.substr(text.size() - 7);
}

// The description in UPDESC's layout under the name it goes back as, its
// size field filled in.
std::string updesc_for(const HeldEntry& e, const std::string& name) {
  std::string text;
  if (e.has_record && !e.facts.updesc.empty()) {
    text = utf8_to_cp437(e.facts.updesc);
  } else if (e.has_listing) {
    for (const std::string& line : e.listing.description) text += line + "\r\n";
  }
  if (text.empty()) return text;
  std::string cp_name = utf8_to_cp437(name);
  if (cp_name.size() <= 12 && text.size() >= 12)
    text.replace(0, 12, cp_name + std::string(12 - cp_name.size(), ' '));
  if (text.size() >= 21) text.replace(14, 7, size_field(e.size));
  return text;
}

}  // namespace

std::string HeldEntry::verdict() const {
  if (has_record) return record.verdict;
  return where == 'v' ? "infected" : "held";
}

std::string HeldEntry::reason() const {
  if (has_record) return record.reason;
  return "held before records were kept";
}

bool HeldEntry::infected() const { return where == 'v' || (has_record && record.verdict == "infected"); }

bool load_review_setup(const std::string& config_path, ReviewSetup* setup, std::string* why) {
  setup->config_path = config_path;
  std::string bytes;
  // Read without waiting: a FIFO or a device is no SGT.CFG.
  if (host_read_regular_file(config_path, ConfigLimit, &bytes) != HostReadResult::Ok) {
    *why = config_path + " cannot be read";
    return false;
  }
  ConfigLineSplitter splitter;
  split_config_bytes(setup->config, splitter, bytes.data(), bytes.size());
  derive_config(setup->config);
  const Config& c = setup->config;
  // The holding directories as the sysop set them up (a directory reached
  // through a link included); the reject listing by its own path, since it
  // is never written through a link.
  auto directory = [&](const std::string& dos, const char* what, std::string* host) {
    if (dos.empty()) return true;
    std::string real;
    if (dos_host_path(dos, host) != dos_ok || !host_real_path(*host, &real) ||
        !is_kind(real, HostEntryKind::Directory)) {
      *why = std::string(what) + " " + dos + " is not a directory reachable through SGT_DRIVES";
      return false;
    }
    *host = real;
    return true;
  };
  if (!directory(c.holding_dir, "the holding directory (line 3)", &setup->holding) ||
      !directory(c.virus_holding_dir, "the virus holding directory (line 4)", &setup->virus))
    return false;
  if (!c.reject_listing.empty() && dos_host_path(c.reject_listing, &setup->listing) != dos_ok) {
    *why = "the reject listing (line 23) " + c.reject_listing + " is not reachable through SGT_DRIVES";
    return false;
  }
  if (setup->holding.empty()) {
    *why = config_path + " names no holding directory (line 3)";
    return false;
  }
  setup->drive_table = dos_drive_table_text();
  return true;
}

std::vector<HeldEntry> list_held(const ReviewSetup& setup) {
  const std::vector<ListingEntry> listing = read_listing(setup);
  std::vector<HeldEntry> entries;
  add_entries(setup, 'h', listing, &entries);
  add_entries(setup, 'v', listing, &entries);
  return entries;
}

bool find_held(const ReviewSetup& setup, const std::string& id, HeldEntry* entry) {
  char where = 0;
  std::string name;
  if (!parse_entry_id(id, &where, &name)) return false;
  for (const HeldEntry& e : list_held(setup))
    if (e.id == id) {
      *entry = e;
      return true;
    }
  return false;
}

std::vector<std::string> description_of(const HeldEntry& e) {
  if (e.has_record && !e.record.description.empty()) return e.record.description;
  std::vector<std::string> lines;
  if (e.has_listing)
    for (size_t i = 0; i < e.listing.description.size(); ++i) {
      const std::string& line = e.listing.description[i];
      std::string text = line.size() >= 33 ? line.substr(33) : std::string();
      if (i > 0 && line.compare(0, 33, std::string(31, ' ') + "| ") != 0) text = trim(line);
      lines.push_back(cp437_to_utf8(text));
    }
  return lines;
}

std::string uploaded_name(const HeldEntry& e) {
  if (e.has_record && e.facts.held_name == e.held_name && plain_entry_name(e.facts.upload_name))
    return e.facts.upload_name;
  if (!e.has_record && e.has_listing && plain_entry_name(cp437_to_utf8(e.listing.name)))
    return cp437_to_utf8(e.listing.name);
  return e.held_name;
}

std::vector<std::string> report_of(const HeldEntry& e) {
  if (e.has_record && !e.record.report.empty()) {
    std::vector<std::string> lines = e.record.report;
    const std::string& alias = e.facts.held_name;
    if (!alias.empty() && alias != e.held_name)
      for (std::string& line : lines)
        for (size_t at = line.find(alias); at != std::string::npos;
             at = line.find(alias, at + e.held_name.size()))
          line.replace(at, alias.size(), e.held_name);
    return lines;
  }
  std::vector<std::string> lines;
  if (e.has_listing)
    for (const std::string& line : e.listing.report) lines.push_back(cp437_to_utf8(line));
  return lines;
}

std::string archive_listing(const HeldEntry& e) {
  std::string head;
  HostFileInfo info;
  if (!is_kind(e.host_path, HostEntryKind::Regular, &info) ||
      host_read_regular_file(e.host_path, 8, &head) != HostReadResult::Ok)
    return "";
  std::vector<std::string> argv;
  if (head.starts_with("PK"))
    argv = {"/usr/bin/unzip", "-l", e.host_path};
  else if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x60 &&
           static_cast<unsigned char>(head[1]) == 0xEA)
    argv = {"/usr/bin/arj", "l", e.host_path};
  else if (head.size() >= 7 && head.compare(2, 3, "-lh") == 0 && head[6] == '-')
    argv = {"/usr/bin/lha", "l", e.host_path};
  else
    return "";
  std::string output;
  host_run_program(argv, {"LC_ALL=C"}, ListingTimeoutMs, OutputLimit, &output);
  return output;
}

ActionOutcome retest_held(const ReviewSetup& setup, const std::string& id) {
  ActionOutcome out;
  HeldEntry e;
  Locked lock;
  out.status = lock_and_find(setup, id, &e, &lock, &out.message);
  if (out.status != ReviewDone) return out;
  std::string root;
  if (!host_private_directory(&root)) {
    out.status = ReviewFailed;
    out.message = "no private directory can be made for the re-test";
    return out;
  }
  char drive = 0;
  for (char letter = 'R'; letter >= 'D' && drive == 0; --letter)
    if (setup.drive_table.find(std::string(1, letter) + "=") == std::string::npos) drive = letter;
  const std::string d(1, drive);
  // The upload under its own name (a long one gets sgtcheck's alias).
  std::string name =
      e.has_record && plain_entry_name(e.facts.upload_name) ? e.facts.upload_name : e.held_name;
  if (e.has_record && e.facts.held_name != e.held_name) name = e.held_name;
  // A private work directory too: a pass recovers what killed runs left in
  // its work directory into its holding directory, and in the board's a
  // killed hook run's upload would be taken into this private one and go
  // with it.
  Config private_config = setup.config;
  private_config.lines[1] = d + ":\\WORK";
  private_config.lines[2] = d + ":\\HOLD";
  private_config.lines[3] = d + ":\\VIRUS";
  private_config.lines[22] = d + ":\\REJECTS.TXT";
  std::string cfg;
  for (const std::string& line : private_config.lines) cfg += line + "\r\n";
  bool ready = drive != 0 && host_mkdir(root + "/HOLD") == HostFileOk &&
               host_mkdir(root + "/VIRUS") == HostFileOk && host_mkdir(root + "/UP") == HostFileOk &&
               host_mkdir(root + "/WORK") == HostFileOk && host_write_whole_file(root + "/SGT.CFG", cfg) &&
               host_copy_new(e.host_path, root + "/UP/" + name);
  std::string output;
  int status = -1;
  if (ready) {
    status = host_run_program(
        {setup.sgtcheck, "--config", root + "/SGT.CFG", "--json", root + "/verdict.json",
         root + "/UP/" + name},
        {"SGT_DRIVES=" + setup.drive_table + ";" + d + "=" + root, "SGT_LOG=", "SGT_VERDICT=", "SBBSNODE="},
        RetestTimeoutMs, OutputLimit, &output);
  }
  std::string json;
  HeldFacts facts;
  VerdictRecord verdict;
  const bool have = ready && host_read_whole_file(root + "/verdict.json", RecordLimit, &json) &&
                    verdict_from_json(json, &verdict) && !verdict.verdict.empty();
  uint64_t left = 0;
  host_remove_contents(root, &left);
  host_rmdir(root);
  if (!have || status < 0) {
    out.status = 4;
    out.message = "the re-test of " + e.held_name + " could not be run" +
                  (output.empty() ? std::string() : ": " + trim(output.substr(0, 400)));
    return out;
  }
  // The re-test counts for this very file: its device, inode and time.
  facts.held_name = e.held_name;
  facts.held_in = "retest";
  facts.device = e.device;
  facts.inode = e.inode;
  facts.time = e.modified;
  verdict.path.clear();
  verdict.name.clear();
  host_write_whole_file(records_of(setup, e.where) + "/" + e.held_name + RetestEnding,
                        held_record_json(verdict, facts));
  out.verdict = verdict;
  out.status = status <= 4 ? status : 4;
  out.message = "re-test of " + e.held_name + ": " + verdict.verdict +
                (verdict.reason.empty() ? std::string() : " (" + verdict.reason + ")") +
                (verdict.signature.empty() ? std::string() : ", " + verdict.signature);
  return out;
}

ActionOutcome release_held(const ReviewSetup& setup, const std::string& id, bool force,
                           const std::string& reason) {
  ActionOutcome out;
  HeldEntry e;
  Locked lock;
  out.status = lock_and_find(setup, id, &e, &lock, &out.message);
  if (out.status != ReviewDone) return out;
  auto refuse = [&](int status, const std::string& message) {
    out.status = status;
    out.message = message;
    return out;
  };
  if (force && trim(reason).empty()) return refuse(ReviewUsage, "--force needs --reason TEXT");
  if (e.infected() && !force)
    return refuse(ReviewRefused, e.held_name + " was held as infected: it is released only with --force");
  if (!force && (!e.has_retest || e.retest.verdict != "passed"))
    return refuse(ReviewRefused, e.held_name +
                                     " is released only after a re-test that passes (or with --force "
                                     "--reason TEXT)");
  std::string directory = !setup.upload_dir.empty() ? setup.upload_dir
                          : e.has_record            ? e.facts.upload_dir
                                                    : "";
  if (directory.empty())
    return refuse(ReviewUsage, e.held_name + " was held before records were kept: give --upload-dir DIR");
  std::string real, dos;
  if (!is_kind(directory, HostEntryKind::Directory) || !host_real_path(directory, &real) ||
      !dos_path_of_host(real, &dos))
    return refuse(ReviewRefused, "the upload directory " + directory +
                                     " is not a directory on the board's drives (a link is not followed)");
  // Never into SiftGate's own directories: a holding directory, or the work
  // directory, where the private directories of runs come and go (a record
  // may name one that a run parked the upload in for its pass).
  auto under = [&](const std::string& dos_dir) {
    std::string host, top;
    return !dos_dir.empty() && dos_host_path(dos_dir, &host) == dos_ok && host_real_path(host, &top) &&
           (real == top || real.starts_with(top + "/"));
  };
  if (under(setup.config.work_dir) || under(setup.config.holding_dir) ||
      under(setup.config.virus_holding_dir))
    return refuse(ReviewRefused, "the upload directory " + real +
                                     " is one of SiftGate's own (the work or a holding directory): give "
                                     "--upload-dir DIR");
  // Its own name: the one it was uploaded under, unless it was renamed since
  // the record was written (sgtcheck gives a long name back after the pass).
  const std::string name = uploaded_name(e);
  const std::string target = real + "/" + name;
  std::string why;
  if (!host_move_new(e.host_path, target, &why))
    return refuse(why.find("exists already") != std::string::npos ? ReviewTaken : ReviewFailed,
                  e.held_name + " is not released: " + why);
  const std::string given = force ? reason : (reason.empty() ? "a re-test passed" : reason);
  std::string notes;
  const std::string updesc = updesc_for(e, name);
  if (!updesc.empty()) {
    bool written = false;
    if (!setup.dir_file.empty()) {
      written = !is_kind(setup.dir_file, HostEntryKind::Link) && host_append_bytes(setup.dir_file, updesc);
    } else {
      const std::string records = real + "/" + HeldRecordDirectory;
      host_mkdir(records);
      written = is_kind(records, HostEntryKind::Directory) &&
                host_write_whole_file(records + "/" + name + ".UPDESC", updesc);
    }
    if (!written) notes += "; its description could not be written";
  }
  if (!close_in_listing(setup, e, "released", given)) notes += "; the reject listing could not be marked";
  log_action(setup, e, "released", target, given);
  forget_records(setup, e);
  out.message = "released " + e.held_name + " to " + target + notes;
  return out;
}

ActionOutcome delete_held(const ReviewSetup& setup, const std::string& id, const std::string& reason) {
  ActionOutcome out;
  if (trim(reason).empty()) {
    out.status = ReviewUsage;
    out.message = "delete needs --reason TEXT";
    return out;
  }
  HeldEntry e;
  Locked lock;
  out.status = lock_and_find(setup, id, &e, &lock, &out.message);
  if (out.status != ReviewDone) return out;
  if (host_unlink(e.host_path) != HostFileOk) {
    out.status = ReviewFailed;
    out.message = e.held_name + " could not be deleted";
    return out;
  }
  std::string notes;
  if (!close_in_listing(setup, e, "deleted", reason)) notes += "; the reject listing could not be marked";
  log_action(setup, e, "deleted", "", reason);
  forget_records(setup, e);
  out.message = "deleted " + e.held_name + notes;
  return out;
}
