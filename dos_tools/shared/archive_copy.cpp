// Private working copies of archives for host tools.
#include "dos_tools/shared/archive_copy.h"

#include "dos_tools/shared/archive_host.h"

// Begin fills in the private directory and the copy's path, commit renames the copy over the
// archive, and end removes the directory, which is needed after a successful begin whether or not
// commit ran.
bool archive_copy_begin(const std::string& archive, bool exists, bool changes, const std::string& name,
                        ArchiveCopy* copy) {
  HostNode node;
  if (changes && exists && host_node_at_path(archive, &node) && node.read_only) return false;
  const size_t slash = archive.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : archive.substr(0, slash);
  std::string private_name;
  if (!host_make_private_directory(parent, &private_name)) return false;
  copy->directory = (parent == "/" ? "" : parent) + "/" + private_name;
  copy->path = copy->directory + "/" + name;
  if (!exists) return true;
  // A change never uses a link, which would share its contents with the archive; a failed link
  // falls back to copying.
  if (!changes && host_hard_link(archive, copy->path)) return true;
  if (host_copy_file(archive, copy->path)) return true;
  host_remove_tree(copy->directory);
  return false;
}

bool archive_copy_commit(const ArchiveCopy& copy, const std::string& archive) {
  HostNode node;
  if (!host_node_at_path(copy.path, &node) || node.kind != HostNodeKind::File) return false;
  // Done before the rename, so the archive appears with its permissions already set.
  host_copy_permissions(archive, copy.path);
  return host_rename_path(copy.path, archive);
}

void archive_copy_end(const ArchiveCopy& copy) { host_remove_tree(copy.directory); }
