// Safe extraction: the host archiver unpacks into a private directory, which is
// then walked without following links and moved into the target under DOS
// names.
//
// Invariant of the move: every name the walk creates in the target is made by
// dos_short_name/dos_unique_name, so it holds no "/" and no "..", and every
// directory it descends into was opened with O_NOFOLLOW relative to an already
// opened one; nothing the archive contains can therefore steer a rename or a
// new directory outside the target.
#include "dos_tools/shared/archive_extract.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "dos_tools/shared/archive_host.h"
#include "dos_tools/shared/archive_names.h"
#include "platform/dos_files.h"

namespace {

int64_t setting(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return (*end == '\0' && value > 0) ? int64_t(value) : fallback;
}

void say(const std::string& text) { host_write_output(text + "\r\n"); }

// Files and directories below a directory, and the bytes of its files. Stops
// counting once past the limits.
struct Usage {
  int64_t bytes = 0;
  int64_t entries = 0;
  int64_t files = 0;  // regular files (prepare_tree alone counts them)
};

void add_usage(int directory, const ExtractLimits& limits, int depth, Usage* usage) {
  std::vector<HostNode> entries;
  if (!host_directory_entries(directory, &entries)) return;
  for (const HostNode& e : entries) {
    if (usage->bytes > limits.max_bytes || usage->entries > limits.max_files) return;
    ++usage->entries;
    if (e.kind == HostNodeKind::File) usage->bytes += e.size;
    if (e.kind == HostNodeKind::Directory && depth < limits.max_depth + 2) {
      const int sub = host_directory_open_at(directory, e.name);
      if (sub < 0) continue;
      add_usage(sub, limits, depth + 1, usage);
      host_directory_close(sub);
    }
  }
}

bool within_limits(const Usage& usage, const ExtractLimits& limits) {
  return usage.bytes <= limits.max_bytes && usage.entries <= limits.max_files;
}

// Components of a stored name written with DOS separators ("..\\TEMP\\X.TXT",
// kept as one host name by a tool that only splits at "/"): a drive, empty
// parts, "." and ".." are dropped, as DOS archivers drop them.
std::vector<std::string> backslash_components(const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\') {
      const bool drive = parts.empty() && part.size() == 2 && part[1] == ':';
      if (!part.empty() && part != "." && part != ".." && !drive) parts.push_back(part);
      part.clear();
    } else {
      part += name[i];
    }
  }
  return parts;
}

// Moves an entry whose name holds backslashes to the place they name inside
// the same private directory. Left as it is (and named by the move like any
// other) when that place is taken or not a directory.
void split_backslash_name(int directory, const std::string& name) {
  const std::vector<std::string> parts = backslash_components(name);
  if (parts.empty()) return;
  int current = host_directory_open_at(directory, ".");
  for (size_t i = 0; i + 1 < parts.size() && current >= 0; ++i) {
    std::vector<HostNode> entries;
    host_directory_entries(current, &entries);
    bool found = false;
    for (const HostNode& e : entries) found = found || e.name == parts[i];
    if (!found && !host_make_directory_at(current, parts[i])) {
      host_directory_close(current);
      return;
    }
    const int next = host_directory_open_at(current, parts[i]);
    host_directory_close(current);
    current = next;
  }
  if (current < 0) return;
  std::vector<HostNode> entries;
  host_directory_entries(current, &entries);
  bool taken = false;
  for (const HostNode& e : entries) taken = taken || e.name == parts.back();
  if (!taken) host_rename_at(directory, name, current, parts.back());
  host_directory_close(current);
}

// Readies the private tree for moving and counts it: names with backslashes
// moved where they point, every file and directory owned, readable and
// searchable (a directory stored without permissions would otherwise hide
// its contents from the count). Stops counting once past the limits.
// With listed, the entries of each directory are kept there as they stand
// once readied, so that naming them in place needs no second look.
struct ListedDirectory {
  bool complete = false;  // every entry listed and readied
  std::vector<HostNode> entries;
  std::map<std::string, ListedDirectory> directories;  // by host name
};

// The listing of a subdirectory (an incomplete one when it was not listed).
const ListedDirectory& inner_listing(const ListedDirectory& listed, const std::string& name) {
  static const ListedDirectory unlisted;
  const auto inner = listed.directories.find(name);
  return inner == listed.directories.end() ? unlisted : inner->second;
}

void prepare_tree(int directory, int depth, const ExtractLimits& limits, Usage* usage,
                  ListedDirectory* listed = nullptr) {
  std::vector<HostNode> local;
  std::vector<HostNode>& entries = listed ? listed->entries : local;
  if (!host_directory_entries(directory, &entries)) return;
  bool split = false;
  for (const HostNode& e : entries) {
    if (e.name.find('\\') == std::string::npos) continue;
    split_backslash_name(directory, e.name);
    split = true;
  }
  if (split && !host_directory_entries(directory, &entries)) return;
  for (const HostNode& e : entries) {
    if (usage->bytes > limits.max_bytes || usage->entries > limits.max_files) return;
    ++usage->entries;
    if (e.kind == HostNodeKind::Other) continue;
    // A file that would keep an execute bit is not extracted at all (the
    // move then reports it as not written).
    if (!host_settle_entry_at(directory, e) && e.kind == HostNodeKind::File && (e.permissions & 0111) != 0) {
      host_remove_at(directory, e.name, false);
      continue;
    }
    if (e.kind == HostNodeKind::File) usage->bytes += e.size, ++usage->files;
    if (e.kind != HostNodeKind::Directory || depth > limits.max_depth) continue;
    const int sub = host_directory_open_at(directory, e.name);
    if (sub < 0) continue;
    prepare_tree(sub, depth + 1, limits, usage, listed ? &listed->directories[e.name] : nullptr);
    host_directory_close(sub);
  }
  if (listed) listed->complete = true;
}

// Names DOS would see as equal share one key.
std::string key_of(const std::string& name) {
  std::string k = name;
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return k;
}

// A target directory while files are moved into it: what it held (by DOS key,
// so that lookups stay cheap for archives of thousands of files), and the
// names given in this extraction.
struct TargetDirectory {
  int fd = -1;
  mutable std::multimap<std::string, HostNode> existing;  // entries as found, updated as names are made
  std::set<std::string> assigned;                         // keys of names made by this extraction
  std::map<std::string, unsigned> next_number;            // per name stem, the next ~N to try
  std::vector<std::string>* placed = nullptr;             // the target itself: names placed in it
  // A large target is not read: each name is looked up in it when asked
  // about, under the spellings the tools and DOS give names (as given, upper
  // case, lower case), as the platform's own lookup tries them before it
  // reads a directory. Reading a work directory of thousands of files for
  // every inner archive would make a pass over many of them quadratic.
  bool probing = false;
  mutable std::set<std::string> probed;  // keys looked up so far

  void probe(const std::string& name) const {
    if (!probing) return;
    const std::string key = key_of(name);
    if (!probed.insert(key).second) return;
    std::string lower = key;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::set<std::string> spellings = {name, key, lower};
    for (const std::string& spelling : spellings) {
      HostNode node;
      if (host_node_at(fd, spelling, &node)) existing.emplace(key, node);
    }
  }

  // The entry DOS finds under the name (a directory first: DOS cannot hold a
  // file beside it under the same name).
  const HostNode* find(const std::string& name) const {
    probe(name);
    const auto range = existing.equal_range(key_of(name));
    const HostNode* found = nullptr;
    for (auto it = range.first; it != range.second; ++it)
      if (!found || it->second.kind == HostNodeKind::Directory) found = &it->second;
    return found;
  }
  // Every entry under the name's DOS key, and those of them spelled otherwise.
  std::vector<HostNode> named(const std::string& name) const {
    probe(name);
    std::vector<HostNode> found;
    const auto range = existing.equal_range(key_of(name));
    for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
    return found;
  }
  std::vector<HostNode> others(const std::string& name) const {
    std::vector<HostNode> found;
    for (const HostNode& e : named(name))
      if (e.name != name) found.push_back(e);
    return found;
  }
  void forget(const std::string& name) {
    probe(name);
    existing.erase(key_of(name));
  }
  void add(const HostNode& node) {
    probe(node.name);
    existing.emplace(key_of(node.name), node);
  }
  // The numbered names of every wanted name with the same first six
  // characters and extension are the same names (NAME~1 cuts the rest), so
  // they share one count.
  std::string unique(const std::string& wanted, const std::function<bool(const std::string&)>& taken) {
    if (!taken(wanted)) return wanted;  // the usual case: no count to keep
    const size_t dot = wanted.find('.');
    const std::string ext = dot == std::string::npos ? "" : wanted.substr(dot);
    return dos_unique_name(wanted, taken, &next_number[wanted.substr(0, std::min<size_t>(dot, 6)) + ext]);
  }
};

// The private directories of extractions are not part of what DOS sees.
bool is_private(const HostNode& e) { return e.name.rfind(".sgt-", 0) == 0; }

void open_target_with(int fd, const std::vector<HostNode>& entries, TargetDirectory* target) {
  target->fd = fd;
  for (const HostNode& e : entries)
    if (!is_private(e)) target->add(e);
}

bool open_target(int fd, TargetDirectory* target) {
  // Names and kinds are all that the moves ask of what the target held.
  std::vector<HostNode> entries;
  if (!host_directory_kinds(fd, &entries)) return false;
  open_target_with(fd, entries, target);
  return true;
}

// Entries in the order their names are given: names already legal and upper
// case first, then names legal once upper-cased, then the rest, each group in
// byte order; so "README.TXT" keeps its name when "readme.txt" comes too.
int name_rank(const std::string& name) {
  if (is_dos_short_name(name)) return 0;
  return is_dos_short_name(key_of(name)) ? 1 : 2;
}

struct Mover {
  ExtractOptions options;
  ExtractLimits limits;
  int skipped = 0;
  int too_deep = 0;  // directories past the depth limit, left out (the board's limit)

  // listed: the directory's entries as prepare_tree left them, when it
  // listed them all (otherwise they are read here).
  void move_directory(int from, const ListedDirectory& listed, TargetDirectory& to, int depth,
                      const std::string& shown_path) {
    std::vector<HostNode> relisted;
    if (!listed.complete && !host_directory_entries(from, &relisted)) {
      ++skipped;
      return;
    }
    const std::vector<HostNode>& entries = listed.complete ? listed.entries : relisted;
    std::vector<std::pair<int, const HostNode*>> order;
    for (const HostNode& e : entries) order.emplace_back(name_rank(e.name), &e);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second->name < b.second->name;
    });
    for (const auto& [rank, entry] : order) {
      const HostNode& e = *entry;
      const std::string shown = shown_path + e.name;
      switch (e.kind) {
        case HostNodeKind::File:
          move_file(from, e, to, shown);
          break;
        case HostNodeKind::Directory:
          if (depth >= limits.max_depth) {
            say("  Not extracted (nested too deep): " + shown);
            ++skipped;
            ++too_deep;
          } else {
            move_subdirectory(from, e, inner_listing(listed, e.name), to, depth, shown + "/");
          }
          break;
        case HostNodeKind::Other:
          say("  Not extracted (not a plain file): " + shown);
          ++skipped;
          break;
      }
    }
  }

  void move_file(int from, const HostNode& e, TargetDirectory& to, const std::string& shown) {
    // A name stays taken when a directory (which a file cannot replace) or,
    // without overwriting, a file already has it.
    const std::string name = to.unique(dos_short_name(e.name), [&](const std::string& n) {
      if (to.assigned.count(key_of(n))) return true;
      const HostNode* old = to.find(n);
      return old && old->kind == HostNodeKind::Directory;
    });
    const HostNode* old = to.find(name);
    if (old && !options.overwrite && old->kind == HostNodeKind::File) {
      to.assigned.insert(key_of(name));
      return;
    }
    // An old entry spelled otherwise ("readme.txt" for README.TXT) goes first,
    // so that DOS finds one file under the name, the new one.
    for (const HostNode& other : to.others(name)) {
      if (!host_remove_at(to.fd, other.name, false)) {
        say("  Not extracted (cannot replace " + other.name + "): " + shown);
        ++skipped;
        return;
      }
    }
    // A file with further hard links would share its contents with them; it is
    // copied into a file of its own instead.
    const bool moved = e.links > 1
                           ? host_copy_file_at(from, e.name, to.fd, name) &&
                                 host_set_modified_at(to.fd, name, e.modified_seconds, e.modified_nanoseconds)
                           : host_rename_at(from, e.name, to.fd, name);
    if (!moved) {
      say("  Not extracted (cannot write " + name + "): " + shown);
      ++skipped;
      return;
    }
    to.forget(name);
    HostNode made = e;
    made.name = name;
    made.links = 1;
    to.add(made);
    to.assigned.insert(key_of(name));
    if (to.placed) to.placed->push_back(name);
  }

  void move_subdirectory(int from, const HostNode& e, const ListedDirectory& listed, TargetDirectory& to,
                         int depth, const std::string& shown) {
    const int source = host_directory_open_at(from, e.name);
    if (source < 0) {
      ++skipped;
      return;
    }
    if (!options.keep_paths) {
      move_directory(source, listed, to, depth + 1, shown);
      host_directory_close(source);
      return;
    }
    const std::string name = to.unique(dos_short_name(e.name), [&](const std::string& n) {
      if (to.assigned.count(key_of(n))) return true;
      const HostNode* old = to.find(n);
      return old && old->kind == HostNodeKind::File && !options.overwrite;
    });
    const HostNode* old = to.find(name);
    std::string made_name = name;
    bool created = false;
    if (old && old->kind == HostNodeKind::Directory) {
      made_name = old->name;  // merged into the directory DOS already sees under that name
    } else {
      // Files (or links) under the name give way to the directory.
      for (const HostNode& other : to.named(name)) {
        if (!host_remove_at(to.fd, other.name, false)) {
          say("  Not extracted (cannot replace " + other.name + "): " + shown);
          ++skipped;
          host_directory_close(source);
          return;
        }
      }
      if (!host_make_directory_at(to.fd, name)) {
        say("  Not extracted (cannot make directory " + name + "): " + shown);
        ++skipped;
        host_directory_close(source);
        return;
      }
      created = true;
      to.forget(name);
      HostNode made;
      made.name = name;
      made.kind = HostNodeKind::Directory;
      to.add(made);
    }
    to.assigned.insert(key_of(made_name));
    if (to.placed) to.placed->push_back(made_name);
    TargetDirectory inner;
    const int target_fd = host_directory_open_at(to.fd, made_name);
    if (target_fd < 0 || !open_target(target_fd, &inner)) {
      say("  Not extracted (cannot open directory " + made_name + "): " + shown);
      ++skipped;
      host_directory_close(target_fd);
      host_directory_close(source);
      return;
    }
    move_directory(source, listed, inner, depth + 1, shown);
    host_directory_close(target_fd);
    host_directory_close(source);
    // Moving files in changed the directory's date; it gets the stored one.
    if (created) host_set_modified_at(to.fd, made_name, e.modified_seconds, e.modified_nanoseconds);
  }
};

// The names of an extraction made straight into an empty target, given in
// place: the same DOS names, in the same order, as the move into a target
// gives them, but an entry whose host name already is its DOS name stays
// where it is, and what the move would have left behind is removed.
struct InPlaceNamer {
  ExtractLimits limits;
  int skipped = 0;
  int too_deep = 0;  // directories past the depth limit, left out (the board's limit)
  std::vector<std::string>* placed = nullptr;  // names given in the target itself

  void leave_out(int directory, const HostNode& e, const std::string& why, const std::string& shown) {
    say("  Not extracted (" + why + "): " + shown);
    ++skipped;
    host_remove_tree_at(directory, e.name);
  }

  // Returns true when an entry of the directory was renamed or removed (so
  // that its stored date has to be given back).
  bool name_directory(int directory, const ListedDirectory& listed, int depth,
                      const std::string& shown_path) {
    std::vector<HostNode> relisted;
    if (!listed.complete && !host_directory_entries(directory, &relisted)) {
      ++skipped;
      return false;
    }
    const std::vector<HostNode>& entries = listed.complete ? listed.entries : relisted;
    // Each entry's DOS name is made once; its rank (as name_rank gives it)
    // follows from it.
    struct Named {
      int rank;
      std::string short_name;
      const HostNode* entry;
    };
    std::vector<Named> order;
    order.reserve(entries.size());
    for (const HostNode& e : entries) {
      std::string short_name = dos_short_name(e.name);
      const int rank = short_name == e.name ? 0 : short_name == key_of(e.name) ? 1 : 2;
      order.push_back({rank, std::move(short_name), &e});
    }
    std::sort(order.begin(), order.end(), [](const Named& a, const Named& b) {
      return a.rank != b.rank ? a.rank < b.rank : a.entry->name < b.entry->name;
    });
    // The directory held nothing before the extraction: the names taken are
    // the ones given so far (DOS names, upper case already).
    TargetDirectory names;
    names.fd = directory;
    const auto taken = [&](const std::string& n) { return names.assigned.count(n) > 0; };
    bool changed = false;
    for (const Named& named : order) {
      const HostNode& e = *named.entry;
      const std::string shown = shown_path + e.name;
      if (e.kind == HostNodeKind::Other) {
        leave_out(directory, e, "not a plain file", shown);
        changed = true;
        continue;
      }
      if (e.kind == HostNodeKind::Directory && depth >= limits.max_depth) {
        leave_out(directory, e, "nested too deep", shown);
        ++too_deep;
        changed = true;
        continue;
      }
      // Every name given is a legal upper-case 8.3 name, and those already in
      // the directory come first: no rename can meet a name still waiting,
      // and none replaces anything.
      const std::string name = names.unique(named.short_name, taken);
      bool ok = true;
      if (e.kind == HostNodeKind::File && e.links > 1) {
        // A file with further hard links gets contents of its own.
        ok = host_copy_file_at(directory, e.name, directory, name) &&
             host_set_modified_at(directory, name, e.modified_seconds, e.modified_nanoseconds);
        if (ok && name != e.name) host_remove_at(directory, e.name, false);
        changed = true;
      } else if (name != e.name) {
        ok = host_rename_noreplace_at(directory, e.name, directory, name);
        changed = true;
      }
      if (!ok) {
        leave_out(directory, e,
                  (e.kind == HostNodeKind::File ? "cannot write " : "cannot make directory ") + name, shown);
        continue;
      }
      names.assigned.insert(name);
      if (depth == 0 && placed) placed->push_back(name);
      if (e.kind != HostNodeKind::Directory) continue;
      const int sub = host_directory_open_at(directory, name);
      if (sub < 0) {
        leave_out(directory, e, "cannot open directory " + name, shown);
        changed = true;
        continue;
      }
      const bool inner_changed = name_directory(sub, inner_listing(listed, e.name), depth + 1, shown + "/");
      host_directory_close(sub);
      if (inner_changed) host_set_modified_at(directory, name, e.modified_seconds, e.modified_nanoseconds);
    }
    return changed;
  }
};

// What an extraction placed in its target: the files and directories of the
// whole tree (as counted before the move) and the names given in the target
// itself.
struct Placement {
  int64_t entries = 0;
  std::vector<std::string> names;
};

// Tells the program that started this one what the extraction placed, when
// it asks (SGT_EXTRACT_REPORT, a DOS path): a line "ENTRIES n", then each name
// placed in the target itself, lines ended by carriage return and line feed.
// The file is made new (never through an entry already there) and written
// whole; the reader takes a report that ends early for none.
void write_report(const Placement& placement) {
  const char* path = std::getenv("SGT_EXTRACT_REPORT");
  if (!path || !*path) return;
  std::string text = "ENTRIES " + std::to_string(placement.entries) + "\r\n";
  for (const std::string& name : placement.names) text += name + "\r\n";
  uint16_t handle = 0;
  if (dos_create_new(path, 0, &handle) != dos_ok) return;
  bool whole = true;
  for (size_t at = 0; at < text.size() && whole;) {
    const uint16_t count = uint16_t(std::min<size_t>(text.size() - at, 0x8000));
    uint16_t done = 0;
    whole = dos_write(handle, text.data() + at, count, &done) == dos_ok && done == count;
    at += count;
  }
  dos_close(handle);
  if (!whole) dos_delete(path);
}

// Everything in the directory, for an extraction into an empty target that
// went past the limits.
void remove_entries(int directory) {
  std::vector<HostNode> entries;
  host_directory_entries(directory, &entries);
  for (const HostNode& e : entries) host_remove_tree_at(directory, e.name);
}

// A stand-in ended from outside (SGT_CHILD_TIMEOUT kills with no warning)
// leaves its private directory behind, where no DOS program sees it to erase
// it. One that old belongs to no extraction still running.
constexpr int64_t StalePrivateSeconds = 24 * 3600;

// What the target holds before an extraction, read once (in a work directory
// of thousands of files, reading it costs more than a small extraction), with
// the stale private directories removed from it and from the list. False
// when it cannot be read.
bool read_target(const std::string& target_directory, std::vector<HostNode>* entries) {
  const int target = host_directory_open(target_directory);
  if (target < 0) return false;
  if (!host_directory_kinds(target, entries)) {
    host_directory_close(target);
    return false;
  }
  // Their times are read only when there are private directories at all.
  if (std::any_of(entries->begin(), entries->end(), is_private)) {
    std::vector<HostNode> timed;
    host_directory_entries(target, &timed);
    const int64_t now = host_now_seconds();
    for (const HostNode& e : timed)
      if (is_private(e) && e.kind == HostNodeKind::Directory &&
          now - e.modified_seconds > StalePrivateSeconds && host_remove_tree_at(target, e.name))
        entries->erase(std::remove_if(entries->begin(), entries->end(),
                                      [&](const HostNode& listed) { return listed.name == e.name; }),
                       entries->end());
  }
  host_directory_close(target);
  return true;
}

// move_extracted_tree with what the target held already read (null: read
// here), noting what it placed when placement is given.
int move_tree(const std::string& source, const std::string& target_directory, const ExtractOptions& options,
              const ExtractLimits& limits, int64_t* files_landed, const std::vector<HostNode>* target_entries,
              Placement* placement = nullptr, bool probing = false) {
  const int from = host_directory_open(source);
  if (from < 0) return ResultWarning;
  Usage usage;
  ListedDirectory listed;
  prepare_tree(from, 0, limits, &usage, &listed);
  if (files_landed) *files_landed = usage.files;
  if (!within_limits(usage, limits)) {
    host_directory_close(from);
    say("  Archive unpacks to more than the extraction limits allow; nothing extracted.");
    return ResultLimitExceeded;
  }
  TargetDirectory target;
  const int to = host_directory_open(target_directory);
  if (to >= 0 && target_entries) open_target_with(to, *target_entries, &target);
  if (to >= 0 && probing) {
    target.fd = to;
    target.probing = true;
  }
  if (to < 0 || (!target_entries && !probing && !open_target(to, &target))) {
    host_directory_close(to);
    host_directory_close(from);
    return ResultWarning;
  }
  if (placement) {
    placement->entries = usage.entries;
    target.placed = &placement->names;
  }
  Mover mover;
  mover.options = options;
  mover.limits = limits;
  mover.move_directory(from, listed, target, 0, "");
  host_directory_close(to);
  host_directory_close(from);
  // Directories nested deeper than the limit are the board's limit (DOS
  // itself reaches no further), not a fault of the archive: the upload is
  // held as one the board could not unpack.
  if (mover.too_deep > 0) return ResultLimitExceeded;
  return mover.skipped > 0 ? ResultWarning : ResultOk;
}

}  // namespace

ExtractLimits extract_limits_from_environment() {
  ExtractLimits limits;
  limits.max_bytes = setting("SGT_EXTRACT_MAX_BYTES", limits.max_bytes);
  limits.max_files = setting("SGT_EXTRACT_MAX_FILES", limits.max_files);
  return limits;
}

int move_extracted_tree(const std::string& source, const std::string& target_directory,
                        const ExtractOptions& options, const ExtractLimits& limits, int64_t* files_landed) {
  return move_tree(source, target_directory, options, limits, files_landed, nullptr);
}

// The naming half of an extraction in place: readies and counts the tree
// the tool left in the (formerly empty) target, then gives every entry its
// DOS name where it lies. ResultOk, ResultWarning or ResultLimitExceeded
// (the caller then empties the target).
namespace {
int name_extracted_tree(const std::string& target_directory, const ExtractLimits& limits,
                        int64_t* files_landed, Placement* placement) {
  const int fd = host_directory_open(target_directory);
  if (fd < 0) return ResultWarning;
  Usage usage;
  ListedDirectory listed;
  prepare_tree(fd, 0, limits, &usage, &listed);
  if (files_landed) *files_landed = usage.files;
  if (!within_limits(usage, limits)) {
    host_directory_close(fd);
    say("  Archive unpacks to more than the extraction limits allow; nothing extracted.");
    return ResultLimitExceeded;
  }
  InPlaceNamer namer;
  namer.limits = limits;
  placement->entries = usage.entries;
  namer.placed = &placement->names;
  namer.name_directory(fd, listed, 0, "");
  host_directory_close(fd);
  if (namer.too_deep > 0) return ResultLimitExceeded;
  return namer.skipped > 0 ? ResultWarning : ResultOk;
}

// Renames the named top level of a private tree into the empty target,
// never over an entry (one made there meanwhile keeps its place, and the
// entry is left out). The names placed are those that arrived. False when
// something was left out.
bool rename_top_level(const std::string& source, const std::string& target_directory, Placement* placement) {
  const int from = host_directory_open(source);
  const int to = host_directory_open(target_directory);
  const bool opened = from >= 0 && to >= 0;
  bool whole = true;
  std::vector<std::string> arrived;
  for (const std::string& name : placement->names) {
    if (opened && host_rename_noreplace_at(from, name, to, name)) {
      arrived.push_back(name);
    } else {
      say("  Not extracted (cannot write " + name + "): " + name);
      whole = false;
    }
  }
  placement->names = std::move(arrived);
  host_directory_close(from);
  host_directory_close(to);
  return whole;
}

}  // namespace

int extract_archive(const std::vector<std::string>& tool_arguments, const std::string& target_directory,
                    const ExtractOptions& options, const ExtractLimits& limits, int64_t* files_landed) {
  if (files_landed) *files_landed = 0;
  std::vector<HostNode> target_entries;
  // An empty target (the work directory at a pass's start, however many
  // files it held before) is known by its first entry, and need not be read
  // further. A large target (a work directory after hundreds of inner
  // archives) is not read; a small one is read once.
  const bool empty = host_directory_is_empty(target_directory);
  const bool probing = !empty && host_directory_is_large(target_directory);
  const bool target_read = empty || (!probing && read_target(target_directory, &target_entries));
  // Asked to, into an empty target, with the kernel confining the tool's
  // writes to it, the tool extracts in place: the target holds nothing the tool could
  // overwrite or reach through, and everything in it afterwards is the
  // tool's, named and checked below as a private directory's contents would
  // be. Files then keep their place instead of each being moved once (a
  // rename costs as much as writing a small file). Elsewhere the tool
  // extracts into a private directory first.
  const bool in_place = options.in_place_when_empty && options.keep_paths && host_write_jail_available() &&
                        target_read && target_entries.empty();
  std::string private_name;
  if (!in_place && !host_make_private_directory(target_directory, &private_name)) {
    say("  Cannot make a directory to extract into in " + target_directory);
    return ResultWarning;
  }
  const std::string private_path = in_place ? target_directory : target_directory + "/" + private_name;

  bool limit_hit = false;
  HostToolRun run;
  run.arguments = tool_arguments;
  run.working_directory = private_path;
  run.write_jail = private_path;
  // One byte more than the limit: a tool that survives hitting the size limit
  // leaves a file just past it, which the count below then rejects.
  run.max_file_bytes = limits.max_bytes + 1;
  // The count walks the whole private tree, so it runs at most a fifth of
  // the time: often for small archives, less often as the tree grows.
  int64_t next_count = 0;
  run.keep_going = [&]() {
    const int64_t start = host_monotonic_microseconds_now();
    if (start < next_count) return true;
    const int fd = host_directory_open(private_path);
    if (fd < 0) return true;
    Usage usage;
    add_usage(fd, limits, 0, &usage);
    host_directory_close(fd);
    if (!within_limits(usage, limits)) limit_hit = true;
    next_count = start + 5 * (host_monotonic_microseconds_now() - start);
    return !limit_hit;
  };
  int tool_result = host_tool_run(run, nullptr);
  Placement placement;
  if (!limit_hit && !host_result_is_file_too_large(tool_result) && options.after_tool)
    tool_result = options.after_tool(private_path, tool_result);

  int result;
  if (limit_hit || host_result_is_file_too_large(tool_result)) {
    say("  Archive unpacks to more than the extraction limits allow; nothing extracted.");
    result = ResultLimitExceeded;
  } else if (in_place) {
    result = name_extracted_tree(target_directory, limits, files_landed, &placement);
  } else if (empty && options.keep_paths) {
    // Nothing in the target to merge with: the tree is named where the tool
    // left it, and each entry of its top level is renamed into the target
    // as a whole (a directory with everything in it), instead of every file
    // being moved on its own.
    result = name_extracted_tree(private_path, limits, files_landed, &placement);
    if (result != ResultLimitExceeded && !rename_top_level(private_path, target_directory, &placement))
      result = ResultWarning;
  } else {
    result = move_tree(private_path, target_directory, options, limits, files_landed,
                       target_read ? &target_entries : nullptr, &placement, probing);
  }
  if (result != ResultLimitExceeded && tool_result != 0 && tool_result != options.tool_warning)
    result = tool_result > 255 ? 255 : tool_result;
  // A failure on a full disk is the board's, not the archive's: it is told
  // apart as the limits are (unzip itself gives 50 for a full disk).
  if (result != ResultOk && result != ResultLimitExceeded && host_file_system_full(target_directory)) {
    say("  The disk is full; the archive could not be unpacked whole.");
    result = ResultLimitExceeded;
  }
  const int parent = host_directory_open(target_directory);
  if (parent >= 0) {
    if (in_place && result == ResultLimitExceeded)
      remove_entries(parent);
    else if (!in_place)
      host_remove_tree_at(parent, private_name);
    host_directory_close(parent);
  }
  if (result != ResultLimitExceeded) write_report(placement);
  return result;
}
