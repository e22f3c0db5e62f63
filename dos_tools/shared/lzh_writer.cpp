// Writes LZH archives: -lh5- packing, level 0-2 headers, and the member
// layout of existing archives.
#include "dos_tools/shared/lzh_writer.h"

#include <algorithm>

#include "dos_tools/shared/archive_names.h"
#include "dos_tools/shared/lzh_headers.h"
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

bool lzh_add_members(const std::string& existing, const std::vector<LzhAddition>& additions, int level,
                     LzhReplace replace, std::string* archive, std::string* failed, const LzhEffort& effort) {
  failed->clear();
  uint64_t prefix = 0;
  std::vector<LzhStoredMember> members;
  if (!lzh_read_layout(existing, &prefix, &members)) return false;
  // Each stored member, or the new bytes that take its place.
  std::vector<std::string> replaced(members.size());
  std::vector<bool> is_replaced(members.size(), false);
  std::vector<std::string> added_names, added;
  for (const LzhAddition& a : additions) {
    LzhFileInfo info;
    std::string data, bytes;
    if (!lzh_read_file(a.host_path, a.stored_name, &info, &data) ||
        !lzh_member_bytes(info, reinterpret_cast<const uint8_t*>(data.data()), data.size(), level, &bytes,
                          effort)) {
      *failed = a.stored_name;
      return false;
    }
    size_t same = members.size();
    for (size_t i = 0; i < members.size() && same == members.size(); ++i)
      if (same_dos_name(members[i].name, a.stored_name)) same = i;
    if (same == members.size()) {
      // A name given twice on one command line is stored once, the later file.
      size_t earlier = added_names.size();
      for (size_t i = 0; i < added_names.size() && earlier == added_names.size(); ++i)
        if (same_dos_name(added_names[i], a.stored_name)) earlier = i;
      if (earlier == added_names.size()) {
        added_names.push_back(a.stored_name);
        added.push_back(std::move(bytes));
      } else {
        added[earlier] = std::move(bytes);
      }
    } else if (replace == LzhReplace::Always || info.dos_time > members[same].dos_time) {
      replaced[same] = std::move(bytes);
      is_replaced[same] = true;
    }
  }
  archive->assign(existing, 0, size_t(prefix));
  for (size_t i = 0; i < members.size(); ++i) {
    if (is_replaced[i])
      archive->append(replaced[i]);
    else
      archive->append(existing, size_t(members[i].offset), size_t(members[i].size));
  }
  for (const std::string& bytes : added) archive->append(bytes);
  archive->push_back('\0');
  return true;
}

bool lzh_delete_members(const std::string& existing, const std::vector<std::string>& names,
                        std::string* archive) {
  uint64_t prefix = 0;
  std::vector<LzhStoredMember> members;
  if (!lzh_read_layout(existing, &prefix, &members)) return false;
  archive->assign(existing, 0, size_t(prefix));
  for (const LzhStoredMember& m : members) {
    if (std::find(names.begin(), names.end(), m.name) == names.end())
      archive->append(existing, size_t(m.offset), size_t(m.size));
  }
  archive->push_back('\0');
  return true;
}
