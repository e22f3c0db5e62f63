// Whole-directory erase and whole-file replacement on the host.
#include "platform/dos_bulk.h"

#include "platform/dos_files_internal.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_outputs.h"

namespace {

// DOS's error for a host failure; one the DOS layer has no closer code for
// is a write fault.
DosError host_error(HostFileError e) { return dos_files_internal::dos_error_of(e, dos_write_fault); }

std::string join(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

DosError dos_empty_directory(const std::string& path, uint64_t* left) {
  std::string host;
  if (const DosError e = dos_host_path(path, &host); e != dos_ok) return e;
  HostFileInfo info;
  if (host_stat(host, &info) != HostFileOk || info.kind != HostEntryKind::Directory)
    return dos_path_not_found;
  uint64_t count = 0;
  const HostFileError e = host_remove_contents(host, &count);
  *left = count;
  return e == HostFileNotFound ? dos_path_not_found : host_error(e);
}

DosError dos_replace_file(const std::string& from, const std::string& to) {
  std::string host_from, host_to;
  if (const DosError e = dos_host_path(from, &host_from); e != dos_ok) return e;
  if (const DosError e = dos_host_path(to, &host_to); e != dos_ok) return e;
  HostFileInfo info;
  if (host_lstat(host_from, &info) != HostFileOk || info.kind != HostEntryKind::Regular)
    return dos_file_not_found;
  return host_error(host_replace(host_from, host_to));
}

DosError dos_write_whole_file(const std::string& path, const std::string& text) {
  std::string host;
  if (const DosError e = dos_host_path(path, &host); e != dos_ok) return e;
  // A link is followed, so that the rename lands on the file it names and in
  // that file's directory (a rename cannot cross file systems).
  HostFileInfo info;
  if (host_lstat(host, &info) == HostFileOk && info.kind == HostEntryKind::Link) {
    std::string real;
    if (host_real_path(host, &real)) host = real;
  }
  // A read-only file is not replaced, as DOS writes over none; nor is
  // anything but a file (a directory, a device).
  HostFileInfo target;
  if (host_stat(host, &target) == HostFileOk && (target.kind != HostEntryKind::Regular || !target.writable))
    return dos_access_denied;
  const size_t slash = host.find_last_of('/');
  const std::string directory = slash == 0 ? "/" : host.substr(0, slash);
  HostFileInfo directory_info;
  if (host_stat(directory, &directory_info) != HostFileOk || directory_info.kind != HostEntryKind::Directory)
    return dos_path_not_found;
  // ".sgt-" names are the suite's private ones; the process id and a count
  // make this one unique, and the exclusive create never takes over an entry
  // someone else made (a link planted under the name included).
  static unsigned serial = 0;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary =
        join(directory, ".sgt-save-" + std::to_string(host_process_id()) + "-" + std::to_string(++serial));
    HostOpenFlags flags;
    flags.read = false;
    flags.write = flags.create = flags.exclusive = true;
    const HostFileError e = host_open(temporary, flags, &fd);
    if (e == HostFileExists && attempt < 100) continue;
    if (e != HostFileOk) return e == HostFileNotFound ? dos_path_not_found : host_error(e);
  }
  size_t done = 0;
  HostFileError e = host_write(fd, text.data(), text.size(), &done);
  host_close(fd);
  if (e == HostFileOk) e = host_replace(temporary, host);
  if (e != HostFileOk) {
    host_unlink(temporary);
    return host_error(e);
  }
  return dos_ok;
}

DosError dos_host_location(const std::string& path, DosHostLocation* location) {
  std::string host, full, root;
  if (const DosError e = dos_full_path(path, &full); e != dos_ok) return e;
  if (const DosError e = dos_host_path(path, &host); e != dos_ok) return e;
  if (const DosError e = dos_host_path(full.substr(0, 3), &root); e != dos_ok) return e;
  DosHostLocation found;
  // The drive's root with its links resolved, as the drive table holds it
  // from its reading (a root resolved component by component for every path
  // would cost a lookup of each of its components every time).
  const dos_files_internal::Drive& drive =
      dos_files_internal::drives[size_t(dos_files_internal::drive_letter_index(full[0]))];
  found.real_path = drive.real_root;
  HostFileInfo root_info;
  if (found.real_path == drive.host_root && host_stat(root, &root_info) != HostFileOk)
    return dos_path_not_found;
  // The components below the root, walked one by one so that each link is
  // seen where it stands.
  const std::string rest = root == "/" ? host : host.substr(root.size());
  bool missing = false;
  for (size_t i = 0; i < rest.size();) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    const std::string part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    const std::string next = join(found.real_path, part);
    HostFileInfo info;
    if (missing || host_lstat(next, &info) != HostFileOk) {
      missing = true;
      found.real_path = next;
      continue;
    }
    if (info.kind == HostEntryKind::Link) {
      found.through_link = true;
      // A link that leads nowhere is placed where it stands.
      if (!host_real_path(next, &found.real_path)) {
        found.real_path = next;
        missing = true;
      }
      continue;
    }
    found.real_path = next;
  }
  HostFileInfo info;
  if (!missing && host_stat(found.real_path, &info) == HostFileOk) {
    found.exists = true;
    found.device = info.device;
    found.inode = info.inode;
  }
  *location = std::move(found);
  return dos_ok;
}

DosError dos_remove_stale_entries(const std::string& directory, const std::string& prefix,
                                  int64_t max_age_seconds, std::vector<std::string>* removed) {
  removed->clear();
  std::string host;
  if (const DosError e = dos_host_path(directory, &host); e != dos_ok) return e;
  HostDirectory* listing = nullptr;
  if (host_open_directory(host, &listing) != HostFileOk) return dos_path_not_found;
  std::vector<std::string> names;
  std::string name;
  HostEntryKind kind;
  while (host_next_entry(listing, &name, &kind))
    if (!prefix.empty() && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  host_close_directory(listing);
  const int64_t now = host_wall_clock_seconds();
  DosError result = dos_ok;
  for (const std::string& entry : names) {
    const std::string path = join(host, entry);
    HostFileInfo info;
    if (host_lstat(path, &info) != HostFileOk || now - info.modified <= max_age_seconds) continue;
    HostFileError e = HostFileOk;
    if (info.kind == HostEntryKind::Directory) {
      uint64_t left = 0;
      e = host_remove_contents(path, &left);
      if (e == HostFileOk) e = host_rmdir(path);
    } else {
      e = host_unlink(path);
    }
    if (e == HostFileOk)
      removed->push_back(entry);
    else
      result = host_error(e);
  }
  return result;
}
