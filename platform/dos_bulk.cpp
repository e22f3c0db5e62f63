// Whole-directory erase and whole-file replacement on the host.
#include "platform/dos_bulk.h"

#include "platform/host_files.h"

namespace {

DosError dos_error_of_host(HostFileError e) {
  switch (e) {
    case HostFileOk: return dos_ok;
    case HostFileNotFound: return dos_file_not_found;
    case HostFileNotDirectory: return dos_path_not_found;
    case HostFileNoSpace: return dos_disk_full;
    case HostFileTooManyOpen: return dos_too_many_open_files;
    case HostFileIoError: return dos_write_fault;
    default: return dos_access_denied;
  }
}

}  // namespace

DosError dos_empty_directory(const std::string& path, uint64_t* left) {
  std::string host;
  if (const DosError e = dos_host_path(path, &host); e != dos_ok) return e;
  HostFileInfo info;
  if (host_stat(host, &info) != HostFileOk || info.kind != HostEntryKind::Directory) return dos_path_not_found;
  uint64_t count = 0;
  const HostFileError e = host_remove_contents(host, &count);
  *left = count;
  return e == HostFileNotFound ? dos_path_not_found : dos_error_of_host(e);
}

DosError dos_replace_file(const std::string& from, const std::string& to) {
  std::string host_from, host_to;
  if (const DosError e = dos_host_path(from, &host_from); e != dos_ok) return e;
  if (const DosError e = dos_host_path(to, &host_to); e != dos_ok) return e;
  HostFileInfo info;
  if (host_lstat(host_from, &info) != HostFileOk || info.kind != HostEntryKind::Regular) return dos_file_not_found;
  return dos_error_of_host(host_replace(host_from, host_to));
}
