// The LZH writer's host files: a file read for adding, with its header facts, and an archive written whole.
//
// Both go through the host seam (platform/host_files.h), as the house rule
// asks: no host call of their own here.
#include "dos_tools/shared/lzh_headers.h"
#include "dos_tools/shared/lzh_writer.h"
#include "platform/host_files.h"

using lzh::AttributeArchive;

bool lzh_read_file(const std::string& host_path, const std::string& stored_name, LzhFileInfo* info,
                   std::string* data) {
  // Only a regular file is packed, never what a link points to.
  HostFileInfo seen;
  if (host_lstat(host_path, &seen) != HostFileOk || seen.kind != HostEntryKind::Regular) return false;
  int fd = -1;
  HostOpenFlags flags;
  if (host_open(host_path, flags, &fd) != HostFileOk) return false;
  HostFileInfo stat;
  bool ok = host_fstat(fd, &stat) == HostFileOk && stat.kind == HostEntryKind::Regular &&
            stat.size <= 0xFFFFFFFFull;
  if (ok) {
    data->assign(size_t(stat.size), '\0');
    size_t have = 0;
    while (ok && have < data->size()) {
      size_t done = 0;
      ok = host_read(fd, &(*data)[have], data->size() - have, &done) == HostFileOk && done > 0;
      have += done;
    }
    // A file that grew meanwhile is taken as far as it was when opened.
  }
  host_close(fd);
  if (!ok) return false;
  info->name = stored_name;
  info->unix_time = stat.modified;
  info->dos_time = lzh_dos_time(stat.modified);
  info->attributes =
      uint8_t(AttributeArchive | (stat.writable ? 0 : 0x01) | (host_get_extra_attributes(host_path) & 0x06));
  return true;
}

bool lzh_write_file(const std::string& host_path, const std::string& bytes) {
  int fd = -1;
  HostOpenFlags flags;
  flags.read = false;
  flags.write = true;
  flags.create = true;
  flags.truncate = true;
  if (host_open(host_path, flags, &fd) != HostFileOk) return false;
  size_t done = 0;
  bool ok = host_write(fd, bytes.data(), bytes.size(), &done) == HostFileOk && done == bytes.size();
  ok = ok && host_sync(fd) == HostFileOk;
  host_close(fd);
  if (!ok) host_unlink(host_path);
  return ok;
}
