// Rewrites LZH archives for LHA.EXE's add and delete: members kept byte for byte, replaced, added, left out.
#include "dos_tools/shared/lzh_writer.h"

#include <algorithm>

#include "dos_tools/shared/archive_names.h"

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
