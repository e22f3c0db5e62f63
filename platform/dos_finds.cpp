// DOS's find-first and find-next (interrupt 21h): the search slots, the names
// a directory lists for a pattern and the attribute rule (dos_files.cpp).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/devices.h"
#include "platform/dos_files.h"
#include "platform/dos_files_internal.h"
#include "platform/dos_names.h"
#include "platform/host_files.h"
#include "platform/host_process.h"

namespace dos_files_internal {

// ---------------------------------------------------------------- finds

void release_search(Search& s) { s = Search{}; }

// The reserved bytes of the caller's find data are the only link to a search: bytes 1-4 hold the
// slot, bytes 5-8 its serial. A reused slot has a new serial, so stale data gives null here
// instead of continuing another program's search.
Search* search_of(const DosFindData& found) {
  uint32_t slot = 0, serial = 0;
  std::memcpy(&slot, found.reserved + 1, 4);
  std::memcpy(&serial, found.reserved + 5, 4);
  // Serial 0 marks a free slot, so zeroed find data must be turned away before the comparison,
  // where it would match one.
  if (slot >= SearchSlots || serial == 0 || searches[slot].serial != serial) return nullptr;
  return &searches[slot];
}

// Gives the next entry of the search that still exists and passes the
// attribute rule; releases the search when none is left.
DosError next_entry(Search& s, DosFindData* found) {
  const uint8_t allowed = uint8_t(s.attributes & (AttrHidden | AttrSystem | AttrDirectory));
  // Stamped at each step, so a search still in use is not the oldest when find_first needs a slot.
  s.last_used = ++search_clock;
  while (s.next < s.entries.size()) {
    // The index moves on before the entry is examined, so each continue below drops an entry for
    // good.
    const SearchEntry& entry = s.entries[s.next++];
    const std::string host_path = entry.host_name == "."    ? s.host_dir
                                  : entry.host_name == ".." ? s.host_parent
                                                            : join_host(s.host_dir, entry.host_name);
    if (s.names_only) {
      HostEntryKind kind = entry.kind;
      HostFileInfo info;
      if (kind == HostEntryKind::Unknown) {
        if (host_lstat(host_path, &info) != HostFileOk) continue;
        kind = info.kind;
      }
      if (kind == HostEntryKind::Other) continue;
      uint8_t attributes = kind == HostEntryKind::Directory ? AttrDirectory : 0;
      // The extra attributes are skipped when both hidden and system were asked for, since neither
      // could then exclude the entry. With allowed 0x16 nothing is looked up; with 0x10 each
      // candidate other than a link is.
      if ((allowed & (AttrHidden | AttrSystem)) != (AttrHidden | AttrSystem) && kind != HostEntryKind::Link)
        attributes |= host_get_extra_attributes(host_path) & (AttrHidden | AttrSystem);
      if ((attributes & ~allowed) != 0) continue;
      found->attributes = attributes;
      found->time = found->date = 0;
      found->size = 0;
      std::memset(found->name, 0, sizeof found->name);
      // At most 12 characters (8 + dot + 3) are copied, so the thirteenth byte stays NUL.
      std::memcpy(found->name, entry.dos_name.data(), std::min<size_t>(entry.dos_name.size(), 12));
      return dos_ok;
    }
    HostFileInfo info;
    // The directory and its parent may be reached through a link, so "." and ".." are followed to
    // show as directories.
    const HostFileError e = entry.host_name == "." || entry.host_name == ".." ? host_stat(host_path, &info)
                                                                              : host_lstat(host_path, &info);
    if (e != HostFileOk || info.kind == HostEntryKind::Other || info.kind == HostEntryKind::Unknown) continue;
    const uint8_t attributes = attributes_of(host_path, info);
    if ((attributes & (AttrHidden | AttrSystem | AttrDirectory) & ~allowed) != 0) continue;
    found->attributes = attributes;
    dos_time_of(info.modified, &found->time, &found->date);
    // The field has 32 bits: a 5 GB file shows as 4294967295 rather than a wrapped size.
    found->size =
        info.kind == HostEntryKind::Directory ? 0 : uint32_t(std::min<uint64_t>(info.size, 0xFFFFFFFFu));
    std::memset(found->name, 0, sizeof found->name);
    std::memcpy(found->name, entry.dos_name.data(), std::min<size_t>(entry.dos_name.size(), 12));
    return dos_ok;
  }
  release_search(s);
  return dos_no_more_files;
}

}  // namespace dos_files_internal

using namespace dos_files_internal;

// ================================================================ finds

// No match gives "file not found" for a plain name and "no more files" for a
// pattern with wildcards, as DOS reports them. "." and ".." are listed in a
// subdirectory when directories are asked for.
namespace {

DosError find_first(const std::string& pattern, uint16_t attributes, bool names_only, DosFindData* found) {
  DosPath p;
  if (DosError e = parse_for_file(pattern, &p)) return e;
  // Only the label bit alone ends here; combined with others it is ignored, as next_entry masks it
  // out.
  if (attributes == AttrVolumeLabel) return dos_no_more_files;  // no volume labels here
  const std::string name = p.parts.empty() || p.trailing_separator ? "" : p.parts.back();
  const bool wildcards = has_wildcards(name);
  if (!p.parts.empty() && !p.trailing_separator) p.parts.pop_back();
  std::string host_dir;
  // Resolved before the empty-name test, so a bad directory reports its own error.
  if (DosError e = resolve_directory(p, &host_dir)) return e;
  if (name.empty()) return dos_file_not_found;

  // Take the oldest slot (a free one is oldest of all).
  size_t slot = 0;
  // A free slot, once chosen, gives way only to another free one; otherwise the smallest last_used
  // wins.
  for (size_t i = 1; i < SearchSlots; ++i)
    if (searches[i].serial == 0 ||
        (searches[slot].serial != 0 && searches[i].last_used < searches[slot].last_used))
      slot = i;
  Search& s = searches[slot];
  // Clearing sets the serial to 0, which ends the former search and leaves the slot free if the
  // directory cannot be opened below.
  release_search(s);
  s.host_dir = host_dir;
  s.host_parent = host_parent(host_dir);
  s.attributes = attributes;
  s.names_only = names_only;
  const std::array<char, 11> wanted = fcb_form(name);
  if (!wildcards) {
    std::string host_name;
    HostFileInfo info;
    if (find_host_name(host_dir, name, &host_name, &info)) {
      const std::string dos_name = dos_name_of_host(host_name);
      // The kind is left Unknown so that next_entry looks at the entry on the host even in a
      // names-only search.
      if (!dos_name.empty() && fcb_form(dos_name) == wanted)
        s.entries.push_back({host_name, dos_name, HostEntryKind::Unknown});
    }
  } else {
    // The last component is already popped: "\*.*" leaves no parts and gets no dots, "\WORK\*.*"
    // leaves WORK and does.
    if ((attributes & AttrDirectory) && !p.parts.empty()) {
      for (const char* dots : {".", ".."})
        if (fcb_matches(wanted, fcb_form(dots))) s.entries.push_back({dots, dots, HostEntryKind::Directory});
    }
    HostDirectory* directory = nullptr;
    if (host_open_directory(host_dir, &directory) != HostFileOk) return dos_path_not_found;
    std::string host_name;
    HostEntryKind kind;
    while (host_next_entry(directory, &host_name, &kind)) {
      // Entries of Unknown kind are kept here and judged in next_entry.
      if (kind == HostEntryKind::Directory && !(attributes & AttrDirectory)) continue;
      if (kind == HostEntryKind::Other) continue;
      std::string dos_name = dos_name_of_host(host_name);
      if (dos_name.empty() || !fcb_matches(wanted, fcb_form(dos_name))) continue;
      s.entries.push_back({std::move(host_name), std::move(dos_name), kind});
    }
    host_close_directory(directory);
  }
  s.serial = next_serial++;
  // Skips 0 when the counter wraps after 0xFFFFFFFF.
  if (next_serial == 0) next_serial = 1;
  DosFindData result{};
  result.reserved[0] = uint8_t(p.drive + 1);
  const uint32_t slot32 = uint32_t(slot);
  std::memcpy(result.reserved + 1, &slot32, 4);
  // Copied before next_entry, which resets the serial if it runs out of entries. The layout must
  // match search_of.
  std::memcpy(result.reserved + 5, &s.serial, 4);
  const DosError e = next_entry(s, &result);
  if (e != dos_ok) return wildcards ? dos_no_more_files : dos_file_not_found;
  *found = result;
  return dos_ok;
}

}  // namespace

DosError dos_find_first(const std::string& pattern, uint16_t attributes, DosFindData* found) {
  return find_first(pattern, attributes, false, found);
}

DosError dos_find_first_name(const std::string& pattern, uint16_t attributes, DosFindData* found) {
  return find_first(pattern, attributes, true, found);
}

DosError dos_find_next(DosFindData* found) {
  Search* s = search_of(*found);
  if (!s) return dos_no_more_files;
  // Works on a copy, so the caller's data is unchanged when the search ends.
  DosFindData result = *found;
  if (DosError e = next_entry(*s, &result)) return e;
  *found = result;
  return dos_ok;
}

bool dos_name_matches(const std::string& pattern, const std::string& name) {
  return fcb_matches(fcb_form(pattern), fcb_form(name));
}

// Expects a year from 1980 to 2107 and parts in range, as nothing is masked. 14 March 1995 gives
// 15 << 9 | 3 << 5 | 14 = 0x1E6E.
uint16_t dos_pack_date(int year, int month, int day) {
  return uint16_t((year - 1980) << 9 | month << 5 | day);
}
// Seconds are halved to fit five bits, so 13:45:30 and 13:45:31 both give 0x6DAF.
uint16_t dos_pack_time(int hour, int minute, int second) {
  return uint16_t(hour << 11 | minute << 5 | second / 2);
}
